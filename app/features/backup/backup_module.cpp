/*
 * Wires the backup feature into the program: it registers the repository, the use cases and the
 * controller, and adds the routes for the backup page and the spreadsheet import. The registered
 * functions build their objects when the registry calls them, and tie to each object the shared
 * pointers whose raw pointers or references it was given. The page functions fetch the controller,
 * fill the page's options with callbacks and pass ownership on to the page. The cloud-drive
 * functions sit between the panel's own types and the drive service.
 */
#include "features/backup/backup_module.h"

#include "config/router/router.h"
#include "core/app_exception.h"
#include "core/async_lock.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/backup/data/backup_repository_impl.h"
#include "features/backup/data/google_drive_backup_service.h"
#include "features/backup/data/pms_import_projection_work.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/domain/backup_use_cases.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/backup/presentation/pages/backup_restore_page.h"
#include "features/backup/presentation/pages/excel_import_page.h"
#include "features/backup/presentation/widgets/google_drive_backup_panel.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "shared/desktop_file_actions.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace backup {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// The backup repository with the read model's import hooks and the import lock it was built on.
struct BackupRepositoryParts {
    // The repository receives only the raw pointer from this one, so these parts must live as long
    // as the repository does.
    std::shared_ptr<pms::PmsReadRepository> read;
    core::AsyncLock importLock;
    explicit BackupRepositoryParts(std::shared_ptr<pms::PmsReadRepository> repository)
        : read(std::move(repository))
    {
    }
};

// Finishes an import by having the projection service make the owner's and the reminder data
// ready, one after the other. The user is checked before and after, because the account can change
// while the coroutine waits. The failures come back as a Result and not as exceptions.
QCoro::Task<core::Result<void>> backupEnsureImportedDataReady(core::ServiceRegistry *registry,
    std::weak_ptr<core::UserSession> alive, backup::ImportProgressReceiver onProgress)
{
    // The registry goes with the program: a finish resumed after it reads nothing of it.
    std::shared_ptr<core::UserSession> session = alive.lock();
    if (!session)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session ended")));
    const std::shared_ptr<const core::User> user = session->user();
    if (!user)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session ended")));
    // The id is copied out for the comparison after the waits: if user A started the import and
    // user B is signed in by then, the result is "Import session changed".
    const QString userId = user->userId;
    // The receiver is optional, and the two zeros give no count of items for this stage.
    if (onProgress)
        onProgress(backup::ImportProgress {
            backup::ImportStage::finalizing, QStringLiteral("Indexing imported properties…"), 0, 0});
    // The registry may be read here because the session was locked above. The shared pointers to
    // the session and the projection then stay in the coroutine and hold both through the waits.
    std::shared_ptr<pms::PmsProjectionService> projection = registry->get<pms::PmsProjectionService>();
    co_await projection->ensureOwnerReady(userId);
    co_await projection->ensureReminderReady(userId);
    const std::shared_ptr<const core::User> now = session->user();
    if (!now || now->userId != userId)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session changed")));
    co_return core::Result<void> {};
}

// The dialog runs its own event loop and returns only when it is closed, so nothing is awaited
// here. Cancelling gives an empty path, which becomes nullopt.
QCoro::Task<std::optional<QString>> pickBackupFileFromDialog()
{
    // Qt's own dialog: the same on every desktop, and reachable by the keyboard and by tests.
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("Backups (*.json)"), nullptr, QFileDialog::DontUseNativeDialog);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// Waits 16 milliseconds, about one frame at 60 frames a second, so that the event loop can paint
// before the work goes on. The timer is a local of the coroutine and therefore lives until the
// wait is over.
QCoro::Task<> backupNextFrame()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(16);
    co_await timer;
}

// The cloud-drive operations of one panel over its own drive service (closed with the panel).
struct DriveParts {
    std::unique_ptr<GoogleDriveBackupService> service;
    std::shared_ptr<BackupRepository> repository;
};

// The parts are taken by value here and in the functions below, so a request that is still running
// keeps the drive service alive even if the panel closes meanwhile.
QCoro::Task<core::OrderedJson> driveStatus(std::shared_ptr<DriveParts> parts)
{
    QCoro::Task<core::OrderedJson> reading = parts->service->status();
    co_return co_await std::move(reading);
}

QCoro::Task<> driveConnect(std::shared_ptr<DriveParts> parts)
{
    QCoro::Task<> opening = parts->service->connect();
    co_await std::move(opening);
}

QCoro::Task<> driveDisconnect(std::shared_ptr<DriveParts> parts)
{
    QCoro::Task<> leaving = parts->service->disconnect();
    co_await std::move(leaving);
}

// Copies the panel's schedule into the service's type field by field. A field added to one of the
// types reaches the service only when it is copied here too.
QCoro::Task<> driveSaveSchedule(std::shared_ptr<DriveParts> parts, CloudDriveBackups::Schedule schedule)
{
    DriveBackupSchedule sent;
    sent.enabled = schedule.enabled;
    sent.frequency = schedule.frequency;
    sent.localTime = schedule.localTime;
    sent.dayOfWeek = schedule.dayOfWeek;
    sent.dayOfMonth = schedule.dayOfMonth;
    sent.timeZone = schedule.timeZone;
    QCoro::Task<> saving = parts->service->saveSchedule(sent);
    co_await std::move(saving);
}

// Reduces each file of the service to the id, name and creation time the panel works with, in the
// order the service gave. driveDownload builds the service's type again from these three.
QCoro::Task<std::vector<CloudDriveBackups::File>> driveList(std::shared_ptr<DriveParts> parts)
{
    QCoro::Task<std::vector<GoogleDriveBackupFile>> listing = parts->service->listBackups();
    const std::vector<GoogleDriveBackupFile> files = co_await std::move(listing);
    std::vector<CloudDriveBackups::File> shown;
    for (const GoogleDriveBackupFile &file : files)
        shown.push_back({file.id, file.name, file.createdTime});
    co_return shown;
}

// Exports to a local file first and then uploads that file; the result is the name the uploaded
// file got.
QCoro::Task<QString> driveBackUpNow(std::shared_ptr<DriveParts> parts)
{
    QCoro::Task<core::Result<QString>> exporting = parts->repository->exportAllData();
    const core::Result<QString> path = co_await std::move(exporting);
    // The export reports failure through its Result, while this task can return only a name, so
    // the failure is passed on as an exception and no upload starts.
    if (!path)
        throw core::AppException(path.error().customErrorMessage);
    QCoro::Task<GoogleDriveBackupFile> uploading = parts->service->uploadLocalBackup(*path);
    const GoogleDriveBackupFile uploaded = co_await std::move(uploading);
    co_return uploaded.name;
}

QCoro::Task<QString> driveDownload(std::shared_ptr<DriveParts> parts, CloudDriveBackups::File file)
{
    // Only these three fields are known here; whatever else the type holds keeps its default.
    GoogleDriveBackupFile wanted;
    wanted.id = file.id;
    wanted.name = file.name;
    wanted.createdTime = file.createdTime;
    QCoro::Task<QString> downloading = parts->service->downloadBackup(wanted);
    co_return co_await std::move(downloading);
}

// Each call makes a new drive service. The returned callbacks share it through parts, and it goes
// when the last callback and the last running operation have let go of it.
CloudDriveBackups cloudDrive(core::ServiceRegistry &registry)
{
    auto parts = std::make_shared<DriveParts>();
    store::BackendClient &backend = *registry.get<store::BackendClient>();
    GoogleDriveBackupSettings settings;
    settings.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // A backend on this machine is the development server, which answers the drive API itself.
    const QUrl backendUrl(backend.baseUrl());
    // Only the host is compared, so the port makes no difference. For any other host the settings
    // keep their default drive address.
    if (backendUrl.host() == u"127.0.0.1" || backendUrl.host() == u"localhost")
        settings.driveBaseUrl = backend.baseUrl();
    parts->service = std::make_unique<GoogleDriveBackupService>(backend, settings);
    parts->repository = registry.get<BackupRepository>();
    CloudDriveBackups drive;
    drive.status = [parts] { return driveStatus(parts); };
    drive.connect = [parts] { return driveConnect(parts); };
    drive.disconnect = [parts] { return driveDisconnect(parts); };
    drive.saveSchedule
        = [parts](CloudDriveBackups::Schedule s) { return driveSaveSchedule(parts, std::move(s)); };
    drive.listBackups = [parts] { return driveList(parts); };
    drive.backUpNow = [parts] { return driveBackUpNow(parts); };
    drive.download = [parts](CloudDriveBackups::File f) { return driveDownload(parts, std::move(f)); };
    return drive;
}

// Only registers functions and awaits nothing. Those functions run later and hold a plain pointer
// to the registry, so the registry must outlive every use of them.
QCoro::Task<> backupInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<backup::BackupRepository>([r] {
        auto store = r->get<store::VadarRepository>();
        auto session = r->get<core::UserSession>();
        auto parts = std::make_shared<BackupRepositoryParts>(r->get<pms::PmsReadRepository>());
        // The repository is built from references and a raw pointer. The arguments after it are
        // their owners, kept together with the repository so that none of them is destroyed first.
        return keepingDependencies<backup::BackupRepository>(
            std::make_unique<backup::BackupRepositoryImpl>(
                *store, *session, parts->read.get(), parts->importLock),
            store, session, parts);
    });
    // This use case and the next hold the repository by reference, so the repository is kept with
    // each of them.
    registry.registerLazySingleton<backup::ExportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ExportBackupUseCase>(*repository), repository);
    });
    registry.registerLazySingleton<backup::ImportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ImportBackupUseCase>(*repository), repository);
    });
    // The dependencies carry raw pointers, so the repository, both use cases and the spreadsheet
    // reader are kept with the controller. The reader is made here and belongs to this controller
    // alone, while the others come from the registry.
    registry.registerFactory<backup::BackupBloc>([r] {
        auto repository = r->get<backup::BackupRepository>();
        auto exportBackup = r->get<backup::ExportBackupUseCase>();
        auto importBackup = r->get<backup::ImportBackupUseCase>();
        auto spreadsheets = std::make_shared<backup::SpreadsheetImportReader>();
        backup::BackupBloc::Dependencies dependencies;
        dependencies.repository = repository.get();
        dependencies.exportBackup = exportBackup.get();
        dependencies.importBackup = importBackup.get();
        dependencies.spreadsheets = spreadsheets.get();
        // A weak pointer lets the controller notice the end of the session without prolonging it.
        // It also guards the plain registry pointer below, which is read only after the session
        // could be locked.
        const std::weak_ptr<core::UserSession> alive = r->get<core::UserSession>();
        dependencies.ensureImportedDataReady = [r, alive](backup::ImportProgressReceiver onProgress) {
            return backupEnsureImportedDataReady(r, alive, std::move(onProgress));
        };
        // Answers from the weak pointer alone and so never touches the registry.
        dependencies.servicesAlive = [alive] { return !alive.expired(); };
        dependencies.notifier = &core::DataChangeNotifier::instance();
        dependencies.pickBackupFile = pickBackupFileFromDialog;
        dependencies.nextFrame = backupNextFrame;
        dependencies.clock = &core::Clock::system();
        return keepingDependencies(std::make_unique<backup::BackupBloc>(std::move(dependencies)), repository,
            exportBackup, importBackup, spreadsheets);
    });
    co_return;
}

} // namespace

// The shared instance of the controller is registered last, when the function that builds the
// controller is already in the registry.
QCoro::Task<> BackupModule::registerServices(core::ServiceRegistry &registry)
{
    co_await backupInitializeDependencies(registry);
    core::registerSharedInstance<BackupBloc>(registry);
}

// Adding a route builds nothing yet; each page function runs when its page is asked for and
// returns a widget made under the request's parent.
void BackupModule::registerRoutes(routing::Router &router)
{
    // "/backup?action=export|merge|replace": the backup page, the action taken once it shows.
    router.addRoute({
        .path = QStringLiteral("/backup"),
        .name = QStringLiteral("backup"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto bloc = request.registry.get<BackupBloc>();
            BackupRestorePage::Options options;
            // "/backup?action=merge" gives "merge"; a route without the parameter gives an empty
            // string.
            options.initialAction
                = request.route.queryParameter(QStringLiteral("action")).value_or(QString());
            options.showFile = [](QString path) {
                QCoro::Task<std::expected<void, QString>> shown
                    = DesktopFileActions::desktop().showInFolder(path);
                // The task is tied to the application and not to the page, so closing the page
                // does not cut it off. Its outcome is received and not used.
                QCoro::connect(std::move(shown), qApp, [](const std::expected<void, QString> &) {});
            };
            // The callbacks run after this function has returned, so they capture pointers to the
            // context and the registry and not the request. Both must outlive the page.
            const routing::PageContext *context = &request.context;
            options.openSpreadsheetImport = [context] { context->push(QStringLiteral("/backup/import")); };
            // Taken before bloc is moved away below. Moving the shared pointer leaves the
            // controller where it is, so this pointer stays valid for as long as the page owns it.
            BackupBloc *controller = bloc.get();
            core::ServiceRegistry *registry = &request.registry;
            // Builds the panel only when the page asks for it, each time with a drive service of
            // its own.
            options.cloudPanel = [controller, context, registry](QWidget *parent) -> QWidget * {
                return new GoogleDriveBackupPanel(cloudDrive(*registry), *controller, *context, parent);
            };
            auto *page = new BackupRestorePage(*bloc, request.context, std::move(options), request.parent);
            // Hands the controller to the page's keeping; after the move bloc is empty, so the
            // page has to be built from it first.
            request.own(page, std::move(bloc));
            return page;
        },
    });
    // The spreadsheet import of units, tenants, leases and payments.
    router.addRoute({
        .path = QStringLiteral("/backup/import"),
        .name = QStringLiteral("excelImport"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto bloc = request.registry.get<BackupBloc>();
            auto properties = request.registry.get<catalogue::PropertyBloc>();
            const routing::PageContext *context = &request.context;
            ExcelImportPage::Options options;
            // The parent comes from the caller, so the dialog opens over the page that asked.
            // Cancelling returns an empty path.
            options.pickWorkbook = [context](QWidget *parent) {
                // XLSX and ODS are read; the binary .xls of Excel 97–2003 is not.
                return QFileDialog::getOpenFileName(parent, context->text(QStringLiteral("importSelectFile")),
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                    context->text(QStringLiteral("importFileFilter")) + QStringLiteral(" (*.xlsx *.ods)"),
                    nullptr, QFileDialog::DontUseNativeDialog);
            };
            options.onImported = [context](const ImportResult &) {
                // Goes back to the page the import was opened from. When there is nothing to go
                // back to, as when the route was opened directly, the properties list is shown
                // instead.
                if (!context->pop())
                    context->go(QStringLiteral("/properties"));
            };
            auto *page = new ExcelImportPage(
                *bloc, *properties, request.context, std::move(options), request.parent);
            request.own(page, std::move(bloc));
            // The empty slot exists for its capture: the connection holds the property controller
            // until the page has been destroyed, since the page was given only a reference to it.
            QObject::connect(page, &QObject::destroyed, [properties] {});
            return page;
        },
    });
}

} // namespace backup
