/*
 * Runs the backup screens' operations as coroutines and reports each through published states. An
 * event goes through handle to its handler, which awaits the file dialog, reader, use case or
 * repository; the JSON and spreadsheet imports then meet in finishImport. Two shared flags
 * accompany an import: the cancel token, set by onCancel and polled by the work, and `running`,
 * which silences progress callbacks once the import has ended. The controller may be destroyed
 * during a wait, so a QPointer is checked before it is used again.
 */
#include "features/backup/presentation/controllers/backup_bloc.h"

#include "core/data_change_notifier.h"

#include <QFile>
#include <QPointer>
#include <QSet>

namespace backup {

// The clock and the notifier get defaults here. The repository, the use cases, the workbook source
// and pickBackupFile are used without a null test, so the caller must supply them for the events
// that need them; the remaining functions may be left empty.
BackupBloc::BackupBloc(Dependencies dependencies, QObject *parent)
    : Controller(BackupInitial {}, parent), m_deps(std::move(dependencies))
{
    // A cancel request has to be handled while an import's handler is still suspended, so events
    // must not queue behind each other.
    handleEventsConcurrently();
    if (!m_deps.clock)
        m_deps.clock = &core::Clock::system();
    if (!m_deps.notifier)
        m_deps.notifier = &core::DataChangeNotifier::instance();
}

void BackupBloc::publish(BackupState next)
{
    if (next == state())
        return;
    setState(std::move(next));
}

// Suspends for 16 ms, which lets the event loop run and draw the state published just before.
QCoro::Task<> BackupBloc::allowProgressFrame()
{
    QCoro::Task<> pause = m_deps.clock->sleep(std::chrono::milliseconds(16));
    co_await std::move(pause);
}

// The event is taken by value and lives in the coroutine frame, so the pointers from get_if stay
// valid while the handler is being started.
QCoro::Task<> BackupBloc::handle(BackupEvent event)
{
    // Each handler's task is named first: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<> handler;
    if (std::holds_alternative<ExportBackupRequested>(event))
        handler = onExport();
    else if (const auto *import = std::get_if<ImportBackupRequested>(&event))
        handler = onImport(*import);
    else if (const auto *importFile = std::get_if<ImportBackupFileRequested>(&event))
        handler = onImportFile(*importFile);
    else if (const auto *analyze = std::get_if<AnalyzeExcelRequested>(&event))
        handler = onAnalyzeExcel(analyze->filePath, false);
    else if (const auto *analyzePayments = std::get_if<AnalyzePaymentsExcelRequested>(&event))
        handler = onAnalyzeExcel(analyzePayments->filePath, true);
    else if (const auto *bulkImport = std::get_if<ProcessBulkImportRequested>(&event))
        handler = onProcessBulkImport(*bulkImport);
    else if (const auto *preview = std::get_if<PreviewBulkImportRequested>(&event))
        handler = onPreviewBulkImport(preview->request);
    else if (std::holds_alternative<CancelBackupRequested>(event)) {
        // Cancelling only sets a flag and publishes a state, so there is no task to await.
        onCancel();
        co_return;
    } else
        co_return; // ShareBackupRequested: the screen offers the file itself; nothing changes here.
    // A failure thrown by an operation ends it in an error instead of leaving it in progress.
    QPointer<BackupBloc> self(this);
    // Kept outside the try block so that the error is published after it, and only if the
    // controller outlived the handler.
    std::optional<QString> thrown;
    try {
        co_await std::move(handler);
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    if (thrown && self)
        publish(BackupError {*thrown});
}

// Each operation gets its own token instead of a reset of the old one: an earlier operation that
// still holds its token is not revived when a new one starts.
std::shared_ptr<bool> BackupBloc::beginCancellable()
{
    m_cancel = std::make_shared<bool>(false);
    return m_cancel;
}

// Acts only on the newest token, and only while the current state is marked cancellable. The state
// published here is not cancellable, so a second request is ignored.
void BackupBloc::onCancel()
{
    // Points into the current state; the stage is copied into the new state before publish
    // replaces the old one.
    const auto *progress = std::get_if<BackupInProgress>(&state());
    if (!m_cancel || *m_cancel || !progress || !progress->cancellable)
        return;
    *m_cancel = true;
    // Held until the operation reaches its next check, where it stops.
    publish(BackupInProgress {QStringLiteral("Cancelling…"), 0, 0, progress->stage, false});
}

// The path or the failure's message becomes the final state; nothing is published if the
// controller went away during the export.
QCoro::Task<> BackupBloc::onExport()
{
    QPointer<BackupBloc> self(this);
    publish(BackupInProgress {QStringLiteral("Creating backup...")});
    const core::Result<QString> path = co_await m_deps.exportBackup->call();
    if (!self)
        co_return;
    if (path)
        publish(BackupExportSuccess {*path});
    else
        publish(BackupError {path.error().customErrorMessage});
}

// Picks a file, then restores it through importFile. The dialog has its own try block because a
// failure there ends the operation before any import work has begun.
QCoro::Task<> BackupBloc::onImport(ImportBackupRequested event)
{
    QPointer<BackupBloc> self(this);
    // Shared with the progress callbacks, which may be called after this coroutine has moved on;
    // once it is false they publish nothing more.
    auto running = std::make_shared<bool>(true);
    const std::shared_ptr<bool> cancel = beginCancellable();
    publish(BackupInProgress {QStringLiteral("Selecting file..."), 0, 0, std::nullopt, true});
    std::optional<QString> path;
    try {
        path = co_await m_deps.pickBackupFile();
    } catch (const std::exception &error) {
        if (self)
            publish(BackupError {QStringLiteral("Failed to pick file: ") + QString::fromUtf8(error.what())});
        co_return;
    }
    if (!self)
        co_return;
    // No path means the user closed the dialog, which returns to the initial state; a path that is
    // present but empty is an error.
    if (!path) {
        publish(BackupInitial {});
        co_return;
    }
    if (path->isEmpty()) {
        publish(BackupError {QStringLiteral("Failed to pick file: the chosen file has no path")});
        co_return;
    }
    // A cancel that came while the dialog was open takes effect here, before the file is read.
    if (*cancel) {
        publish(BackupCancelled {});
        co_return;
    }
    publish(BackupInProgress {QStringLiteral("Validating backup..."), 0, 0, std::nullopt, true});
    // Arguments are named first: GCC 12 destroys temporaries of a co_await expression twice.
    const ImportOptions options {event.replaceExisting, false, [cancel] { return *cancel; }};
    // Caught here and not left to handle, so that `running` is cleared after a throw as well.
    std::optional<QString> thrown;
    try {
        QCoro::Task<> import = importFile(*path, options, QStringLiteral("backup-json-import"), running);
        co_await std::move(import);
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    *running = false;
    if (thrown && self)
        publish(BackupError {QStringLiteral("Failed to pick file: ") + *thrown});
}

// Restores a file whose path the event already holds, so there is no dialog. The event can also
// accept another user's backup, which onImport always passes as false.
QCoro::Task<> BackupBloc::onImportFile(ImportBackupFileRequested event)
{
    auto running = std::make_shared<bool>(true);
    const std::shared_ptr<bool> cancel = beginCancellable();
    publish(BackupInProgress {QStringLiteral("Validating backup..."), 0, 0, std::nullopt, true});
    const ImportOptions options {
        event.replaceExisting, event.acceptOtherUsersBackup, [cancel] { return *cancel; }};
    QPointer<BackupBloc> self(this);
    QCoro::Task<> import
        = importFile(event.filePath, options, QStringLiteral("backup-google-drive-import"), running);
    co_await std::move(import);
    *running = false;
    // While the user is being asked about another user's backup the file must stay, since the
    // confirmation state refers to it by path. If the controller is gone nobody can answer, so the
    // file is removed when the event asks for that.
    const bool asking = self && std::holds_alternative<BackupNeedsConfirmation>(state());
    if (event.removeFileWhenDone && !asking)
        QFile::remove(event.filePath);
}

// Serves both workbook kinds; `payments` only selects which state carries the sheet names and
// columns.
QCoro::Task<> BackupBloc::onAnalyzeExcel(QString filePath, bool payments)
{
    QPointer<BackupBloc> self(this);
    QCoro::Task<core::Result<ExcelSheetInfo>> analysis
        = m_deps.spreadsheets->analyzeWorkbook(std::move(filePath));
    const core::Result<ExcelSheetInfo> info = co_await std::move(analysis);
    if (!self)
        co_return;
    if (!info)
        publish(BackupError {info.error().customErrorMessage});
    else if (payments)
        publish(BackupPaymentsExcelAnalyzed {info->sheetNames, info->sheetColumns});
    else
        publish(BackupExcelAnalyzed {info->sheetNames, info->sheetColumns});
}

// Takes the token from m_cancel when it starts, so the caller must call beginCancellable first.
// After a none result the caller just returns, because the final state has already been published.
QCoro::Task<std::optional<BulkImportRows>> BackupBloc::readRows(
    ProcessBulkImportRequested request, std::shared_ptr<bool> running)
{
    QPointer<BackupBloc> self(this);
    const std::shared_ptr<bool> cancel = m_cancel;
    // Each progress text is published and given a frame to be drawn in; until the rows are read
    // the import can be cancelled.
    const ImportReadProgress showProgress = [self, running, cancel](QString message) -> QCoro::Task<> {
        // Without the cancel test, a late progress text would replace "Cancelling…" and make the
        // operation look cancellable again.
        if (!self || !*running || *cancel)
            co_return;
        self->publish(BackupInProgress {message, 0, 0, std::nullopt, true});
        QCoro::Task<> frame = self->allowProgressFrame();
        co_await std::move(frame);
    };
    QCoro::Task<core::Result<BulkImportRows>> read
        = m_deps.spreadsheets->readImportRows(std::move(request), showProgress);
    core::Result<BulkImportRows> rows = co_await std::move(read);
    if (!self)
        co_return std::nullopt;
    // Checked before the read's own failure, so a cancelled read ends as cancelled even if it also
    // returned an error.
    if (*cancel) {
        publish(BackupCancelled {});
        co_return std::nullopt;
    }
    if (!rows) {
        publish(BackupError {rows.error().customErrorMessage});
        co_return std::nullopt;
    }
    co_return std::move(*rows);
}

// Reads the rows, saves them through the repository and finishes as a restore does. Until the rows
// are read, a destroyed controller ends the import; once saving starts, it goes on without one and
// only the states are skipped.
QCoro::Task<> BackupBloc::onProcessBulkImport(ProcessBulkImportRequested request)
{
    QPointer<BackupBloc> self(this);
    auto running = std::make_shared<bool>(true);
    const std::shared_ptr<bool> cancel = beginCancellable();
    QCoro::Task<std::optional<BulkImportRows>> read = readRows(request, running);
    // readRows got a copy of the request, so the request is still whole when the placement is
    // taken from it below.
    std::optional<BulkImportRows> rows = co_await std::move(read);
    if (!self || !rows)
        co_return;
    publish(BackupInProgress {savingProgressText(*rows), 0, 0, std::nullopt, true});
    QCoro::Task<> frame = allowProgressFrame();
    co_await std::move(frame);
    if (!self)
        co_return;
    // From here on the data is written: the controller's members may go with its screen.
    const Dependencies deps = m_deps;
    // Written in chunks: the counts go on screen between them, and Cancel stops at the next one.
    ImportWriteControl control;
    // Captured by value, because the repository may call it after the controller is gone; the
    // flags live on through their shared pointers.
    control.onProgress = [self, running, cancel](const ImportProgress &progress) {
        if (self && *running && !*cancel)
            self->publish(BackupInProgress::fromImport(progress, true));
    };
    control.cancelled = [cancel] { return *cancel; };
    QCoro::Task<core::Result<ImportResult>> save
        = deps.repository->saveBulkImport(BulkImportPlacement::of(request), std::move(rows->units),
            std::move(rows->payments), std::move(control));
    // Only a failed result ends here. A result with `stopped` set counts as success and goes
    // through finishImport, so the rows written before the stop are announced too.
    const core::Result<ImportResult> result = co_await std::move(save);
    if (!result) {
        // A cancel comes back as an ordinary failure and is told apart by its text alone, so both
        // sides must use importCancelledMessage().
        if (self && result.error().customErrorMessage == importCancelledMessage())
            self->publish(BackupCancelled {});
        else if (self)
            self->publish(BackupError {result.error().customErrorMessage});
        *running = false;
        co_return;
    }
    QCoro::Task<> finish = finishImport(deps, self, *result, QStringLiteral("backup-excel-import"), running);
    co_await std::move(finish);
    *running = false;
}

// Reads the same rows as the real import but saves nothing; it only counts what they hold and
// publishes the counts with the request.
QCoro::Task<> BackupBloc::onPreviewBulkImport(ProcessBulkImportRequested request)
{
    QPointer<BackupBloc> self(this);
    beginCancellable();
    QCoro::Task<std::optional<BulkImportRows>> read = readRows(request, std::make_shared<bool>(true));
    const std::optional<BulkImportRows> rows = co_await std::move(read);
    if (!self || !rows)
        co_return;
    BackupImportPreview preview;
    preview.request = std::move(request);
    // Sets count distinct names, while leases are counted per row. Two rows for unit "A1" with
    // tenant "Sam" and a start date, plus an empty "B2", give 2 units, 1 tenant and 2 leases.
    // Names are only trimmed, so "a1" and "A1" count as two.
    QSet<QString> units;
    QSet<QString> tenants;
    for (const ExcelRowData &row : rows->units) {
        units.insert(row.unitName.trimmed());
        // Guards the dereference of tenantName below, and means that a start date without a tenant
        // adds no lease.
        if (row.hasTenant()) {
            tenants.insert(row.tenantName->trimmed());
            if (row.startDate)
                ++preview.leases;
        }
    }
    preview.units = int(units.size());
    preview.tenants = int(tenants.size());
    preview.payments = rows->payments ? int(rows->payments->size()) : 0;
    preview.rejectedRows = rows->rejectedRows;
    preview.headerRow = rows->headerRow;
    publish(std::move(preview));
}

// The shared part of both JSON restores: runs the use case, turns its failure into a state, or
// hands its result to finishImport. `source` is passed on to name the origin of the data-change
// batch.
QCoro::Task<> BackupBloc::importFile(
    QString filePath, ImportOptions options, QString source, std::shared_ptr<bool> running)
{
    QPointer<BackupBloc> self(this);
    const std::shared_ptr<bool> cancel = m_cancel;
    // Written in chunks, and stopped between them: a merge keeps what it wrote, a replace nothing.
    const ImportProgressReceiver onProgress = [self, running, cancel](const ImportProgress &progress) {
        // Unlike in readRows, the token is tested for null here before it is read.
        if (self && *running && !(cancel && *cancel))
            self->publish(BackupInProgress::fromImport(progress, true));
    };
    // The restore goes on when the screen closes: what it wrote is announced all the same.
    const Dependencies deps = m_deps;
    QCoro::Task<core::Result<ImportResult>> import = deps.importBackup->call(filePath, options, onProgress);
    const core::Result<ImportResult> result = co_await std::move(import);
    // Failures are told apart by message text: cancelled, another user's backup, or a plain error.
    // The second carries the path and the replace choice, so the same import can be requested
    // again after the user agrees.
    if (!result) {
        if (!self)
            co_return;
        if (result.error().customErrorMessage == importCancelledMessage())
            self->publish(BackupCancelled {});
        else if (result.error().customErrorMessage == otherUsersBackupMessage())
            self->publish(BackupNeedsConfirmation {
                filePath, options.replaceExisting, result.error().customErrorMessage});
        else
            self->publish(BackupError {result.error().customErrorMessage});
        co_return;
    }
    QCoro::Task<> finish = finishImport(deps, self, *result, source, running);
    co_await std::move(finish);
}

// Static, with its own copy of the dependencies, so it never needs a living controller. The order
// matters: the imported data is made ready, then the batch is announced and awaited, then a frame
// is drawn, and only then is success shown.
QCoro::Task<> BackupBloc::finishImport(Dependencies deps, QPointer<BackupBloc> self, ImportResult result,
    QString source, std::shared_ptr<bool> running)
{
    // Runs to the end without the controller: the batch is published whether or not a screen
    // still shows the import; only the states need the controller.
    const auto show = [&self, &running](BackupState next) {
        if (self && *running)
            self->publish(std::move(next));
    };
    show(BackupInProgress {QStringLiteral("Preparing imported properties…"), 0, 0, ImportStage::finalizing});
    if (self) {
        QCoro::Task<> frame = self->allowProgressFrame();
        co_await std::move(frame);
    }
    // An absent servicesAlive counts as alive. The test is repeated after the readiness wait,
    // because the services may go during it and the notifier is used next; in that case the finish
    // ends without a final state.
    const auto servicesGone = [&deps] { return deps.servicesAlive && !deps.servicesAlive(); };
    if (servicesGone())
        co_return;
    std::optional<QString> failure;
    try {
        // Captures copies, unlike `show`, because it is handed to outside code while `show` is
        // used only within this coroutine.
        const ImportProgressReceiver onProgress = [self, running](const ImportProgress &progress) {
            if (self && *running)
                self->publish(BackupInProgress::fromImport(progress));
        };
        // Carries the first failure through the steps: if readiness fails, the refresh and the
        // wait for a frame are skipped and its message is reported.
        core::Result<void> ready;
        if (deps.ensureImportedDataReady) {
            QCoro::Task<core::Result<void>> readiness = deps.ensureImportedDataReady(onProgress);
            ready = co_await std::move(readiness);
        }
        if (servicesGone())
            co_return;
        if (ready) {
            show(BackupInProgress {
                QStringLiteral("Refreshing property views…"), 0, 0, ImportStage::finalizing});
            QCoro::Task<core::Result<void>> refresh = deps.notifier->notifyBatchAndWait(source);
            ready = co_await std::move(refresh);
        }
        if (ready && self && deps.nextFrame) {
            QCoro::Task<> frame = deps.nextFrame();
            co_await std::move(frame);
        }
        if (!ready)
            failure = ready.error().customErrorMessage;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The rows are already stored at this point, so the change is still announced, this time
    // without waiting for the listeners, and the error text says that the data was imported.
    if (failure) {
        // Built by appending: GCC 12 miscompiles initializer lists in coroutines.
        QList<core::DataType> types;
        types.append(core::DataType::property);
        types.append(core::DataType::tenant);
        types.append(core::DataType::lease);
        types.append(core::DataType::log);
        deps.notifier->notifyBatch(types, source, false);
        show(BackupError {
            QStringLiteral("Data was imported, but refreshing the property views failed: ") + *failure});
        co_return;
    }
    // Does nothing when the controller is gone; the batch has been published by then.
    show(BackupImportSuccess {result});
}

} // namespace backup
