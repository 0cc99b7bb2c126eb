/*
 * Exports the workspace owner's rows to a checksummed JSON file, validates and restores such
 * files, and saves spreadsheet imports. An export reads a file-based store on a worker through its
 * own connection, and an in-memory store in place. Validation keeps the decoded backup so that a
 * following restore of the unchanged file need not decode it again. Both kinds of import pass
 * their writing as a body to runBulkImport, which holds the import lock, checks that the user is
 * still the same, and rebuilds the summaries and projections once the body has succeeded. Failures
 * reach callers as failed results with a readable text.
 */
#include "features/backup/data/backup_repository_impl.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "core/session/user_session.h"
#include "features/backup/data/backup_checksum.h"
#include "features/backup/data/backup_restore_writer.h"
#include "features/backup/data/spreadsheet_import_writer.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "store/maintenance/hierarchy_summary_installer.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

// Off unless enabled (QT_LOGGING_RULES): its lines name local paths and stay on this machine.
Q_LOGGING_CATEGORY(lcBackupFiles, "tavenor.backup.files", QtInfoMsg)

namespace backup {
namespace {

// Where the export reads its rows: the store's own connection, or a read-only one of the same file.
using ExportRowVisitor = std::function<void(const store::StoreAdapterBase &, const QString &owner,
    const std::function<void(const store::LocalRow &)> &)>;

// Each row passes from the adapter to a store object and through toJson into the array, one at a
// time. The try covers a single row, so a row that cannot be mapped is counted and left out, while
// an error of the query itself leaves through visit and fails the export.
template<class M, class ToJson>
core::OrderedJson exportRecordArray(const ExportRowVisitor &visit, const QString &owner, ToJson toJson)
{
    const store::StoreAdapter<M> &adapter = store::localAdapterFor<M>();
    core::OrderedJson array = core::OrderedJson::array();
    qint64 unreadable = 0;
    visit(adapter, owner, [&](const store::LocalRow &row) {
        try {
            array.push_back(toJson(adapter.fromSqlite(row)));
        } catch (const std::exception &) {
            ++unreadable; // skipped, as the store's own reads skip it
        }
    });
    if (unreadable > 0)
        core::Logger::log(
            QStringLiteral("Export skipped %1 unreadable %2 rows").arg(unreadable).arg(adapter.modelName()),
            core::LogLevel::warning);
    return array;
}

// The owner's rows of one table in the store's read order, read straight from a connection.
void visitOwnerRows(core::Database &db, const store::StoreAdapterBase &adapter, const QString &owner,
    const std::function<void(const store::LocalRow &)> &onRow)
{
    // The column name is looked up from the adapter's field list because it may differ from the
    // field name "userId". Without it the query could not be limited to one owner, so a missing
    // field throws.
    QString ownerColumn;
    for (const store::LocalColumn &column : adapter.localColumns()) {
        if (column.field == QLatin1String("userId"))
            ownerColumn = column.column;
    }
    if (ownerColumn.isEmpty())
        throw std::runtime_error(adapter.modelName().toStdString() + " has no field userId");
    // Table and column names cannot be bound as parameters, so they are quoted into the text; the
    // owner is a value and is bound.
    core::Statement select = db.prepare(QStringLiteral("SELECT * FROM ")
        + core::quotedSqlIdentifier(adapter.localTableName()) + QStringLiteral(" WHERE (")
        + core::quotedSqlIdentifier(ownerColumn) + QStringLiteral(" = ?) ORDER BY \"_vadar_id\""));
    select.bind(1, core::SqlValue(owner));
    const int columnCount = select.columnCount();
    // One row object serves the whole query: the names are set once and each step overwrites the
    // values. A callback must copy what it wants to keep beyond its call.
    store::LocalRow row;
    row.reserve(std::size_t(columnCount));
    for (int i = 0; i < columnCount; ++i)
        row.emplace_back(select.columnName(i), core::SqlValue(nullptr));
    while (select.step()) {
        for (int i = 0; i < columnCount; ++i)
            row[std::size_t(i)].second = select.columnValue(i);
        onRow(row);
    }
}

// Builds the whole file (its checksum included) and writes it; pure apart from the reads through
// visit and the file, so it runs on a worker.
qint64 writeBackupFile(const ExportRowVisitor &visit, const QString &owner, const QString &exportedAt,
    const core::Clock &clock, const QString &path)
{
    // The document without its checksum, in the file's member order.
    core::OrderedJson document = core::OrderedJson::object();
    // Members without a value are written as null so that the file has the same members as
    // BackupDataModel::toJson, in the same order.
    document["id"] = nullptr;
    document["user_id"] = core::toStdString(owner);
    document["version"] = backupFormatVersion;
    document["exported_at"] = core::toStdString(exportedAt);
    document["file_path"] = nullptr;
    document["updated_at"] = nullptr;
    document["properties"] = exportRecordArray<store::Property>(visit, owner,
        [](const store::Property &row) { return properties::StorePropertyMapper::toModel(row).toJson(); });
    document["tenants"] = exportRecordArray<store::Tenant>(visit, owner,
        [](const store::Tenant &row) { return lease::StoreTenantMapper::toModel(row).toJson(); });
    document["contracts"]
        = exportRecordArray<store::Contract>(visit, owner, [&clock](const store::Contract &row) {
              return lease::StoreContractMapper::toModel(row, clock).toJson();
          });
    document["agreements"] = exportRecordArray<store::Agreement>(visit, owner,
        [](const store::Agreement &row) { return lease::StoreAgreementMapper::toModel(row).toJson(); });
    document["payments"] = exportRecordArray<store::Payment>(visit, owner,
        [](const store::Payment &row) { return lease::StorePaymentMapper::toModel(row).toJson(); });
    document["property_logs"]
        = exportRecordArray<store::PropertyLog>(visit, owner, [&clock](const store::PropertyLog &row) {
              return properties::StorePropertyLogMapper::toModel(row, clock).toJson();
          });
    qint64 total = 0;
    for (const char *list : {"properties", "tenants", "contracts", "agreements", "payments", "property_logs"})
        total += qint64(document[list].size());
    document["total_records"] = total;

    // Has to come after the last member is set, since it covers them all, "total_records" and the
    // nulls included. The decoder erases "checksum" and hashes the rest in file order, so changing
    // a value or the order after this line would make the comparison fail.
    const QString checksum = backupJsonChecksum(document);
    // The same members with "checksum" in sixth place; the lists are moved, not copied.
    core::OrderedJson file = core::OrderedJson::object();
    for (auto &[key, value] : document.items()) {
        // The checksum is placed when "updated_at" comes by, which is why the document must hold
        // that member even when it is null.
        if (key == "updated_at")
            file["checksum"] = core::toStdString(checksum);
        file[key] = std::move(value);
    }
    document = core::OrderedJson();

    // QSaveFile writes to a temporary file and puts it in place of path on commit. When anything
    // throws before that, the unfinished file is discarded and whatever stood at path stays.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(out.errorString().toStdString());
    // A short write throws out of the sink and through the serializer, which ends the writing at
    // the first failed piece.
    writeCompactBackupJson(file, [&out](std::string_view part) {
        if (out.write(part.data(), qint64(part.size())) != qint64(part.size()))
            throw std::runtime_error(out.errorString().toStdString());
    });
    if (!out.commit())
        throw std::runtime_error(out.errorString().toStdString());
    return total;
}

// What the export's worker sends back: the record count or the error's text.
struct ExportWorkerResult {
    // The worker fills this before its future finishes and the export reads it after awaiting that
    // future, so no lock is needed.
    qint64 total = 0;
    std::optional<std::string> error;
};

// Gives text such as "{checksum_ms=3, decode_ms=12}", in key order because the map is sorted; a
// failed decode has no timings and gives "{}".
QString exportTimingsText(const std::map<QString, qint64> &timings)
{
    QStringList parts;
    for (const auto &[key, value] : timings)
        parts.append(key + QLatin1Char('=') + QString::number(value));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// Everything but ASCII letters, digits, "_" and "-" becomes "_", so an id cannot bring a path
// separator into the name: "ab@c/d" turns into "ab_c_d". The change is made per UTF-16 unit, so a
// character outside the basic plane becomes two underscores.
QString backupFileName(const QString &userId, qint64 millisecondsSinceEpoch)
{
    QString safe = userId;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return QStringLiteral("tavenor_backup_") + safe + QLatin1Char('_')
        + QString::number(millisecondsSinceEpoch) + QStringLiteral(".json");
}

// Counts the bytes that start a character, two units for a four-byte one and one for the rest.
// "a", "é", "€" and an emoji take 1 + 2 + 3 + 4 = 10 bytes and give 1 + 1 + 1 + 2 = 5 units. The
// bytes are not checked for being valid UTF-8.
qsizetype utf16LengthOfUtf8(const QByteArray &utf8)
{
    qsizetype units = 0;
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte
        units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// projections may be null; imports then run without pausing other work, marking or rebuilding the
// projections, and only the hierarchy summaries are rebuilt.
BackupRepositoryImpl::BackupRepositoryImpl(store::VadarRepository &store, core::UserSession &session,
    ImportProjectionWork *projections, core::AsyncLock &importLock, const core::Clock &clock,
    BackupRepositorySettings settings)
    : m_store(store), m_session(session), m_projections(projections), m_importLock(importLock),
      m_clock(clock), m_settings(std::move(settings))
{
}

// An empty user id counts as nobody being signed in.
std::optional<QString> BackupRepositoryImpl::signedInUserId() const
{
    const auto &user = m_session.user();
    if (!user || user->userId.isEmpty())
        return std::nullopt;
    return user->userId;
}

// May differ from signedInUserId for a team member. The export uses this id, while both imports
// require the two to be equal.
std::optional<QString> BackupRepositoryImpl::workspaceOwnerId() const
{
    if (!signedInUserId())
        return std::nullopt;
    return m_session.workspaceOwnerId();
}

// A folder from the settings wins over the documents folder. The path is only computed here;
// exportAllData creates it.
core::Result<QString> BackupRepositoryImpl::backupsFolder() const
{
    if (!m_settings.backupsFolder.isEmpty())
        return m_settings.backupsFolder;
    const core::Result<QString> documents = store::StorePaths::documentsFolder();
    if (!documents)
        return core::fail(documents.error());
    return QDir(*documents).filePath(QStringLiteral("Tavenor/Backups"));
}

// Gives the path of the written file. The work runs inside one try, so a failure of the folder,
// the database or the writing ends in the same log line and the same kind of failure.
QCoro::Task<core::Result<QString>> BackupRepositoryImpl::exportAllData()
{
    const std::optional<QString> owner = workspaceOwnerId();
    if (!owner)
        co_return core::fail(core::Failure::generic(QStringLiteral("User not authenticated")));
    try {
        core::Logger::log(
            QStringLiteral("Starting full data export for user: ") + *owner, core::LogLevel::info);
        const QString exportedAt = backupDateTimeText(m_clock.now());
        const core::Result<QString> folder = backupsFolder();
        if (!folder)
            throw std::runtime_error(folder.error().customErrorMessage.toStdString());
        if (!QDir().mkpath(*folder))
            throw std::runtime_error("cannot create the backup folder");
        const QString path
            = QDir(*folder).filePath(backupFileName(*owner, m_clock.now().millisecondsSinceEpoch()));
        qint64 total = 0;
        const QString storeFile = m_store.database().fileName();
        if (storeFile.isEmpty()) {
            // An in-memory store has no second connection: read and write here.
            const ExportRowVisitor visit
                = [this](const store::StoreAdapterBase &adapter, const QString &ownerId, const auto &onRow) {
                      visitOwnerRows(m_store.database(), adapter, ownerId, onRow);
                  };
            total = writeBackupFile(visit, *owner, exportedAt, m_clock, path);
        } else {
            // Read, mapped, summed and written on a worker, from one read transaction of its own
            // read-only connection: a snapshot, whatever is written meanwhile.
            const auto result = std::make_shared<ExportWorkerResult>();
            // The worker gets copies, the shared result and this pointer, but not the repository
            // itself. The clock is handed to mappers on the worker's thread and must outlive the
            // run.
            const core::Clock *clock = &m_clock;
            QFuture<void> worker
                = QtConcurrent::run([storeFile, ownerId = *owner, exportedAt, clock, path, result] {
                      try {
                          core::Database db
                              = core::Database::open(storeFile, core::Database::OpenMode::readOnly);
                          db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
                          db.exec(QStringLiteral("PRAGMA mmap_size=268435456"));
                          // A deferred transaction takes its snapshot at the first SELECT and
                          // keeps it until COMMIT. With all six tables read inside it, a contract
                          // cannot refer to a tenant that was added between two of the queries.
                          db.exec(QStringLiteral("BEGIN DEFERRED"));
                          const ExportRowVisitor visit
                              = [&db](const store::StoreAdapterBase &adapter, const QString &id,
                                    const auto &onRow) { visitOwnerRows(db, adapter, id, onRow); };
                          result->total = writeBackupFile(visit, ownerId, exportedAt, *clock, path);
                          db.exec(QStringLiteral("COMMIT"));
                      } catch (const std::exception &error) {
                          // Carried back as text and thrown again after the await, so both routes
                          // of the export end in the same handler.
                          result->error = error.what();
                      }
                  });
            co_await worker;
            if (result->error)
                throw std::runtime_error(*result->error);
            total = result->total;
        }
        core::Logger::log(
            QStringLiteral("Backup completed with %1 records").arg(total), core::LogLevel::info);
        qCDebug(lcBackupFiles).noquote() << "Backup written to" << path;
        co_return path;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        core::Logger::log(QStringLiteral("Export failed: ") + text, core::LogLevel::error);
        co_return core::fail(core::Failure::server(QStringLiteral("Failed to export data: ") + text));
    }
}

namespace {

// The bytes are moved through to the worker, which owns them until the decode is over; a large
// file is not copied on the way.
QCoro::Task<BackupDecodeResult> decodeOnWorker(QByteArray utf8)
{
    QFuture<BackupDecodeResult> decoding = QtConcurrent::run([utf8 = std::move(utf8)] {
        // Pool threads are reused for other work, so the name set for the decode is taken back
        // afterwards. That relies on decodeAndValidateBackup not throwing.
        QThread *thread = QThread::currentThread();
        const QString before = thread->objectName();
        thread->setObjectName(QStringLiteral("Tavenor backup decode"));
        BackupDecodeResult result = decodeAndValidateBackup(utf8);
        thread->setObjectName(before);
        return result;
    });
    co_return co_await decoding;
}

// The file's bytes and their length in UTF-16 units, or why it could not be read.
struct ReadBackupFile {
    QByteArray utf8;
    qsizetype length = 0;
    std::optional<QString> error;
};

// The length is measured here as well, so that for large files this pass over the bytes also
// happens off the calling thread.
ReadBackupFile readBackupFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, 0, file.errorString()};
    QByteArray utf8 = file.readAll();
    const qsizetype length = utf16LengthOfUtf8(utf8);
    return {std::move(utf8), length, std::nullopt};
}

} // namespace

// Chooses where to work by size, against a threshold of 524,288. A file of 400,000 bytes is read
// and decoded in place. One of 600,000 bytes is read on a worker; if it is all two-byte characters
// it has 300,000 units and is still decoded in place, if all ASCII it is decoded on a worker. A
// file that cannot be read throws, while faults in its content come back in the result's error.
QCoro::Task<BackupDecodeResult> BackupRepositoryImpl::decodeBackupFile(QString filePath)
{
    // A text has no more UTF-16 units than its file has bytes.
    if (QFileInfo(filePath).size() < backupWorkerThreshold) {
        ReadBackupFile read = readBackupFile(filePath);
        if (read.error)
            throw std::runtime_error(read.error->toStdString());
        co_return decodeAndValidateBackup(read.utf8);
    }
    // Reading and measuring tens of megabytes held the event loop as long as a few frames.
    QFuture<ReadBackupFile> reading = QtConcurrent::run([filePath] { return readBackupFile(filePath); });
    ReadBackupFile read = co_await reading;
    if (read.error)
        throw std::runtime_error(read.error->toStdString());
    if (read.length < backupWorkerThreshold)
        co_return decodeAndValidateBackup(read.utf8);
    QCoro::Task<BackupDecodeResult> decoding = decodeOnWorker(std::move(read.utf8));
    co_return co_await std::move(decoding);
}

// Besides reporting the owner and the record count, this leaves the decoded backup in m_validated
// for importBody. A failed validation leaves an earlier entry as it was.
QCoro::Task<core::Result<BackupValidationResult>> BackupRepositoryImpl::validateBackup(QString filePath)
{
    try {
        const QFileInfo info(filePath);
        if (!info.exists() || !info.isFile())
            co_return core::fail(core::Failure::generic(QStringLiteral("Backup file not found")));
        // Size and time are taken before decoding. If the file changes meanwhile, the remembered
        // stamp no longer matches and the import reads the file again.
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        QCoro::Task<BackupDecodeResult> decoding = decodeBackupFile(filePath);
        const BackupDecodeResult decoded = co_await std::move(decoding);
        core::Logger::log(QStringLiteral("Backup validation timings: ") + exportTimingsText(decoded.timings)
                + QStringLiteral("; bytes=") + QString::number(size),
            core::LogLevel::debug);
        if (decoded.error || !decoded.backup)
            co_return core::fail(
                core::Failure::generic(decoded.error.value_or(QStringLiteral("Invalid backup file"))));
        BackupValidationResult result;
        result.backupUserId = decoded.backup->userId;
        result.totalRecords = decoded.backup->totalRecords();
        // The copy is cheap, since it shares the record lists with the decoded backup.
        m_validated = ValidatedBackup {filePath, size, modified, *decoded.backup};
        co_return result;
    } catch (const std::exception &error) {
        co_return core::fail(core::Failure::generic(
            QStringLiteral("Failed to validate backup: ") + QString::fromUtf8(error.what())));
    }
}

// Restores a backup file. The work is in importBody; runBulkImport decides when it may run and
// does what must follow it. The progress receiver is needed by both, hence the two copies.
QCoro::Task<core::Result<ImportResult>> BackupRepositoryImpl::importData(
    QString filePath, ImportProgressReceiver onProgress, ImportOptions options)
{
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    ImportProgressReceiver bodyProgress = onProgress;
    // A plain function that hands its captures by value to importBody, whose coroutine then keeps
    // its own copies.
    ImportBody body
        = [this, filePath, bodyProgress, options]() { return importBody(filePath, bodyProgress, options); };
    QCoro::Task<core::Result<ImportResult>> run = runBulkImport(std::move(body), std::move(onProgress));
    co_return co_await std::move(run);
}

// Runs inside runBulkImport. Everything that can refuse the import, from the user and the
// workspace to the file, its owner and a cancel, is checked before the writer is created, so a
// refusal changes no rows.
QCoro::Task<core::Result<ImportResult>> BackupRepositoryImpl::importBody(
    QString filePath, ImportProgressReceiver onProgress, ImportOptions options)
{
    const std::optional<QString> owner = signedInUserId();
    if (!owner)
        co_return core::fail(core::Failure::generic(QStringLiteral("User not authenticated")));
    // A team member works in someone else's workspace, so the two ids differ and the restore is
    // refused.
    if (m_session.workspaceOwnerId() != owner)
        co_return core::fail(core::Failure::generic(
            QStringLiteral("Only the landlord of this workspace can restore a backup")));
    const auto report = [&](ImportStage stage, const QString &message, int current, int total) {
        if (onProgress)
            onProgress({stage, message, current, total});
    };
    try {
        qCDebug(lcBackupFiles).noquote() << "Starting data import from:" << filePath;
        core::CrashReporter::instance().captureMessage(QStringLiteral("Starting data import"));
        report(ImportStage::validating, QStringLiteral("Preparing backup…"), 0, 0);

        const QFileInfo info(filePath);
        if (!info.exists() || !info.isFile())
            co_return core::fail(core::Failure::generic(QStringLiteral("Backup file not found")));
        std::optional<BackupDataModel> backup;
        // Path, size and modification time must all match for the validated backup to be used;
        // otherwise the file is decoded as if it had not been validated.
        if (m_validated && m_validated->path == filePath && m_validated->size == info.size()
            && m_validated->modified == info.lastModified()) {
            // Taken, not copied: it is forgotten below.
            backup = std::move(m_validated->backup);
        } else {
            QCoro::Task<BackupDecodeResult> decoding = decodeBackupFile(filePath);
            const BackupDecodeResult decoded = co_await std::move(decoding);
            if (decoded.error || !decoded.backup)
                co_return core::fail(
                    core::Failure::generic(decoded.error.value_or(QStringLiteral("Invalid backup file"))));
            backup = decoded.backup;
        }
        // Once moved from, the remembered backup has no record lists, and using it again would
        // dereference a null pointer. A second import of the same file therefore decodes it anew.
        m_validated.reset();

        // A backup that names another user goes on only when the options accept it, and the writer
        // is then given the signed-in owner's id, not the one in the file.
        if (backup->userId && *backup->userId != *owner) {
            core::CrashReporter::instance().captureMessage(
                QStringLiteral("Warning: Importing data from different user: ") + *backup->userId);
            if (!options.acceptOtherUsersBackup)
                co_return core::fail(core::Failure::generic(otherUsersBackupMessage()));
        }
        // The last moment a cancel leaves everything as it was.
        if (options.cancelled && options.cancelled())
            co_return core::fail(core::Failure::generic(importCancelledMessage()));
        const int total = backup->totalRecords();
        // The runner rebuilds the summaries after the body, and the read model when there is one.
        BackupRestoreWriter writer(m_store, m_clock, m_projections != nullptr);
        // The backup, the writer and this control are locals of the coroutine, so they stay alive
        // until the awaited write has finished.
        ImportWriteControl control {onProgress, options.cancelled};
        QCoro::Task<ImportResult> writing = writer.write(*backup, *owner, options.replaceExisting, control);
        ImportResult result = co_await std::move(writing);
        report(ImportStage::finalizing, QStringLiteral("Finalizing local indexes…"), total, total);
        result.message.reset();
        co_return result;
    } catch (const ImportCancelled &) {
        // This handler stands before the general one so that a cancel during the writing gives its
        // own message, without the error log and the "Failed to import data" text.
        co_return core::fail(core::Failure::generic(importCancelledMessage()));
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        core::Logger::log(QStringLiteral("Import failed: ") + text, core::LogLevel::error);
        co_return core::fail(core::Failure::server(QStringLiteral("Failed to import data: ") + text));
    }
}

// Saves spreadsheet rows under the same lock and with the same follow-up steps as a restore. The
// runner gets no progress receiver here; control goes to the writer alone.
QCoro::Task<core::Result<ImportResult>> BackupRepositoryImpl::saveBulkImport(BulkImportPlacement placement,
    std::vector<ExcelRowData> rows, std::optional<std::vector<PaymentRowData>> payments,
    ImportWriteControl control)
{
    // This lambda is itself a coroutine and reaches its captures through the closure, so the
    // closure must outlive the task. runBulkImport sees to that by holding body as its own
    // parameter until the await is over. It is mutable because the captured rows are moved out.
    ImportBody body
        = [this, placement = std::move(placement), rows = std::move(rows), payments = std::move(payments),
              control = std::move(control)]() mutable -> QCoro::Task<core::Result<ImportResult>> {
        // A team member's rows would be the landlord's, and the import makes buildings outside any grant.
        if (signedInUserId() && m_session.workspaceOwnerId() != signedInUserId())
            co_return core::fail(core::Failure::generic(
                QStringLiteral("Only the landlord of this workspace can import a spreadsheet")));
        // The writer gets a function instead of an id, so it can ask for the current user at any
        // point of the save.
        SpreadsheetImportWriter writer(
            m_store, [this] { return signedInUserId(); }, m_clock);
        // The rows are moved: the body runs once.
        QCoro::Task<core::Result<ImportResult>> save
            = writer.saveBulkImport(std::move(placement), std::move(rows), std::move(payments), control);
        co_return co_await std::move(save);
    };
    QCoro::Task<core::Result<ImportResult>> run = runBulkImport(std::move(body));
    co_return co_await std::move(run);
}

// Frames an import in a fixed order: take the lock, compare the user, pause the owner's other
// work, mark the projections, run the body, rebuild the summaries, rebuild the projections. The
// pause, the mark and the last rebuild need m_projections.
QCoro::Task<core::Result<ImportResult>> BackupRepositoryImpl::runBulkImport(
    ImportBody body, ImportProgressReceiver onProgress)
{
    // The owner is whoever asked; an import that waited for the lock while another user signed in
    // must not write into that user's workspace.
    const std::optional<QString> requestedBy = signedInUserId();
    // The guard lives until this coroutine ends, so the next import waits for the index steps too,
    // not just for the writing.
    core::AsyncLock::Guard guard = co_await m_importLock.acquire();
    const std::optional<QString> owner = signedInUserId();
    if (!requestedBy || !owner) {
        QCoro::Task<core::Result<ImportResult>> unowned = body();
        co_return co_await std::move(unowned);
    }
    if (owner != requestedBy)
        co_return core::fail(core::Failure::generic(QStringLiteral("Import session changed")));

    const auto report = [&](const QString &message, int current, int total) {
        if (onProgress)
            onProgress({ImportStage::finalizing, message, current, total});
    };
    // Stays empty until the steps have run, which lets the end tell a failed import from one that
    // did not take place.
    std::optional<core::Result<ImportResult>> outcome;
    // Captures by reference, which holds because both routes below await the steps before the
    // locals of runBulkImport go away.
    const auto steps = [&]() -> QCoro::Task<> {
        // Asked again because withOwnerWorkPaused may suspend before it starts this job, and the
        // user can change in that time.
        if (signedInUserId() != owner) {
            outcome = core::fail(core::Failure::generic(QStringLiteral("Import session changed")));
            co_return;
        }
        // The mark has to precede the body, so that it already stands when the first row is
        // written.
        if (m_projections) {
            QCoro::Task<> marking = m_projections->markImportPending(*owner);
            co_await std::move(marking);
        }
        QCoro::Task<core::Result<ImportResult>> writing = body();
        outcome = co_await std::move(writing);
        // After a failed body nothing is rebuilt; its own error is what the caller gets.
        if (!*outcome)
            co_return;
        report(QStringLiteral("Preparing imported properties…"), 0, 0);
        // Needed with and without projections, and only useful after the body, because it is
        // computed from the rows just written.
        QCoro::Task<> summaries
            = store::PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(m_store.database(), *owner);
        co_await std::move(summaries);
        if (m_projections) {
            // With 3 of 10 the message speaks of indexing, with 10 of 10 of summaries and
            // reminders. A call with 0 of 0 also gives the second text, as 0 is not less than 0.
            std::function<void(int, int)> onRebuildProgress = [&](int current, int total) {
                report(current < total ? QStringLiteral("Indexing imported properties…")
                                       : QStringLiteral("Preparing summaries and reminders…"),
                    current, total);
            };
            // A stage name other than these two falls back to the indexing message, so a new stage
            // needs its own branch to be shown differently.
            std::function<void(const QString &)> onRebuildStage = [&](const QString &stage) {
                if (stage == u"rollups")
                    report(QStringLiteral("Preparing property totals…"), 0, 0);
                else if (stage == u"reminders")
                    report(QStringLiteral("Preparing rent reminders…"), 0, 0);
                else
                    report(QStringLiteral("Indexing imported properties…"), 0, 0);
            };
            QCoro::Task<> rebuild = m_projections->rebuildOwnerAfterImport(
                *owner, std::move(onRebuildProgress), std::move(onRebuildStage));
            co_await std::move(rebuild);
        }
    };
    try {
        if (m_projections) {
            // The job is a copy of the closure, but its references still point here, so it fills
            // the same outcome.
            std::function<QCoro::Task<>()> job = steps;
            QCoro::Task<> paused = m_projections->withOwnerWorkPaused(*owner, std::move(job));
            co_await std::move(paused);
        } else {
            QCoro::Task<> direct = steps();
            co_await std::move(direct);
        }
    } catch (const std::exception &error) {
        // Reached when the pause, the mark or a rebuild throws; importBody turns its own
        // exceptions into a failed result. It takes precedence over an outcome already set, so the
        // caller can see this failure although the body has written its rows.
        co_return core::fail(
            core::Failure::server(QStringLiteral("Import could not complete its local indexes: ")
                + QString::fromUtf8(error.what())));
    }
    // Covers a pause that returned without running the job, where reading the outcome would be
    // undefined.
    if (!outcome)
        co_return core::fail(
            core::Failure::server(QStringLiteral("Import could not complete its local indexes: no result")));
    co_return *outcome;
}

} // namespace backup
