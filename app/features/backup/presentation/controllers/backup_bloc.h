#pragma once

#include "core/clock.h"
#include "core/controller.h"
#include "features/backup/domain/backup_use_cases.h"
#include "features/backup/domain/spreadsheet_import_source.h"
#include "features/backup/presentation/controllers/backup_event.h"
#include "features/backup/presentation/controllers/backup_state.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace core {
class DataChangeNotifier;
}

namespace backup {

// The controller of the backup screens and the spreadsheet import: exports, restores chosen or given
// backup files, analyses import workbooks, reads and saves spreadsheet imports, and after every
// successful import waits until the imported data is ready, publishes one bulk data-change batch
// and waits for the next drawn frame before it reports success.
class BackupBloc final : public core::Controller<BackupState, BackupEvent> {
public:
    struct Dependencies {
        BackupRepository *repository = nullptr;
        ExportBackupUseCase *exportBackup = nullptr;
        ImportBackupUseCase *importBackup = nullptr;
        // The workbooks of spreadsheet imports.
        SpreadsheetImportSource *spreadsheets = nullptr;
        // Completes once the signed-in owner's read model and reminders are ready.
        std::function<QCoro::Task<core::Result<void>>(ImportProgressReceiver)> ensureImportedDataReady;
        core::DataChangeNotifier *notifier = nullptr;
        // The open-file dialog for one backup ("*.json") file: none when cancelled; throws on failure.
        std::function<QCoro::Task<std::optional<QString>>()> pickBackupFile;
        // Completes after the next drawn frame.
        std::function<QCoro::Task<>()> nextFrame;
        core::Clock *clock = nullptr;
        // False once the services an import finishes with are gone (the program is closing): a finish
        // still running then ends where it is.
        std::function<bool()> servicesAlive;
    };

    explicit BackupBloc(Dependencies dependencies, QObject *parent = nullptr);

protected:
    QCoro::Task<> handle(BackupEvent event) override;

private:
    QCoro::Task<> onExport();
    QCoro::Task<> onImport(ImportBackupRequested event);
    QCoro::Task<> onImportFile(ImportBackupFileRequested event);
    QCoro::Task<> onAnalyzeExcel(QString filePath, bool payments);
    QCoro::Task<> onProcessBulkImport(ProcessBulkImportRequested request);
    QCoro::Task<> onPreviewBulkImport(ProcessBulkImportRequested request);
    void onCancel();
    // The rows of the request, or none when the read failed or was cancelled (the state says which).
    QCoro::Task<std::optional<BulkImportRows>> readRows(
        ProcessBulkImportRequested request, std::shared_ptr<bool> running);
    // A new token for the operation that starts now; true once the user cancelled it.
    std::shared_ptr<bool> beginCancellable();
    QCoro::Task<> importFile(
        QString filePath, ImportOptions options, QString source, std::shared_ptr<bool> running);
    static QCoro::Task<> finishImport(Dependencies deps, QPointer<BackupBloc> self, ImportResult result,
        QString source, std::shared_ptr<bool> running);
    // A state equal to the current one is not published again.
    void publish(BackupState next);
    QCoro::Task<> allowProgressFrame();

    Dependencies m_deps;
    std::shared_ptr<bool> m_cancel;
};

} // namespace backup
