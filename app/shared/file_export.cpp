/*
 * Carries an export from the path question to the follow-up: a path is chosen, the bytes are
 * written, a toast confirms, and a dialog may then offer to open the file or its folder. The
 * export coroutine stays suspended until that dialog is destroyed, while the dialog's buttons
 * start separate coroutines that nobody awaits. The calling screen is held as a QPointer and
 * tested before messages are shown, because it can be deleted while the picker is open or a
 * coroutine is suspended.
 */
#include "shared/file_export.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "i18n/translations.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace {

// Tells when the file action dialog has gone.
class ExportDialogWatch : public QObject {
    Q_OBJECT

signals:
    void closed();
};

QString exportText(const QString &key)
{
    return SlangUtils::tr(key);
}

// Uses the snack bar messenger found for the context, and falls back to a plain toast when there
// is none.
void exportSnackBar(QWidget *context, const QString &message)
{
    if (core::SnackBarMessenger *messenger = core::SnackBarMessenger::maybeOf(context)) {
        core::SnackBarContent content;
        content.message = message;
        messenger->show(content);
        return;
    }
    core::CraftedToast::show(context, message, core::ToastOptions {});
}

// An action name other than the three known ones gets the general success text; the path is shown
// as the additional message in each case.
void exportSuccessToast(QWidget *context, const QString &action, const QString &path)
{
    QString key = QStringLiteral("actionCompletedSuccessfully");
    if (action == u"openFile")
        key = QStringLiteral("fileOpenedSuccessfully");
    else if (action == u"openFolder")
        key = QStringLiteral("folderOpenedSuccessfully");
    else if (action == u"exported")
        key = QStringLiteral("fileExportedSuccessfully");
    core::ToastOptions options;
    options.additionalMessage = path;
    core::CraftedToast::show(context, exportText(key), options);
}

void writeExportFile(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and moved over it, so a failed write leaves any old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // A short write counts as a failure and skips the commit. Without a commit the target is not
    // replaced, and the temporary file is discarded when the object goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

// Takes the dialog (and its overlay) off the screen.
void closeExportDialog(const QPointer<core::CraftedDialog> &dialog)
{
    if (!dialog)
        return;
    // An unset property reads as null, and then the dialog itself is the widget taken away.
    QWidget *overlay = dialog->property("kitOverlay").value<QWidget *>();
    QWidget *shown = overlay ? overlay : static_cast<QWidget *>(dialog.data());
    // Hidden at once but deleted later, since this is called from the dialog's own button
    // callbacks. The dialog's eventual destruction is also what lets the waiting export coroutine
    // finish.
    shown->hide();
    shown->deleteLater();
}

// Opens the file or its folder and tells the screen, when it is still open, how that went.
QCoro::Task<> runExportOpenAction(
    QPointer<QWidget> screen, QString path, DesktopFileActions::Action action, bool folder)
{
    // Starts as a failure, so an action that was not supplied is reported like one that could not
    // open the path, instead of an empty function being called.
    std::expected<void, QString> done = std::unexpected(QString());
    if (action)
        done = co_await action(path);
    if (done) {
        if (screen)
            exportSuccessToast(screen, folder ? QStringLiteral("openFolder") : QStringLiteral("openFile"), path);
        co_return;
    }
    qDebug().noquote() << (folder ? "Could not open folder:" : "Could not open file:") << path << done.error();
    if (!screen)
        co_return;
    if (folder) {
        exportSnackBar(screen, exportText(QStringLiteral("couldNotOpenFolder")));
        co_return;
    }
    core::ToastOptions failed;
    failed.isError = true;
    core::CraftedToast::show(screen, exportText(QStringLiteral("couldNotOpenFile")), failed);
}

QPointer<core::CraftedDialog> showFileActions(
    QWidget *context, const QString &path, const FileExportPlatform &platform)
{
    core::CraftedDialogOptions options;
    options.title = exportText(QStringLiteral("fileCreated"));
    options.subtitle = QStringLiteral("chooseAction");
    options.message = exportText(QStringLiteral("fileSavedTo")) + QStringLiteral(": ") + path;
    options.icon = 0xe24d; // insert_drive_file
    options.accentColor = core::KitTheme::current().scheme.primary;
    options.maxWidth = 520;
    QPointer<QWidget> screen(context);
    // The button callbacks are built before the dialog exists, so they share this holder, which is
    // filled in once the dialog is created. It holds a QPointer and owns nothing: after the dialog
    // has gone, closing it again does nothing.
    const auto dialog = std::make_shared<QPointer<core::CraftedDialog>>();
    options.actions = QList<core::DialogAction> {
        {exportText(QStringLiteral("openFile")), 0xe89e,
            [dialog, screen, path, open = platform.actions.openFile] {
                // The dialog closes before the action starts. The coroutine has its own copies of
                // the screen pointer, path and action, so it does not depend on this callback or
                // the dialog while it waits.
                closeExportDialog(*dialog);
                (void)runExportOpenAction(screen, path, open, false);
            },
            true},
        {exportText(QStringLiteral("openFolder")), 0xe2c7,
            [dialog, screen, path, show = platform.actions.showInFolder] {
                closeExportDialog(*dialog);
                (void)runExportOpenAction(screen, path, show, true);
            }},
        {exportText(QStringLiteral("cancel")), 0, [dialog] { closeExportDialog(*dialog); }},
    };
    auto *created = new core::CraftedDialog(options, context);
    created->setObjectName(QStringLiteral("fileActionDialog"));
    *dialog = created;
    core::CraftedDialog::open(created, context);
    return created;
}

} // namespace

FileExportPlatform FileExportPlatform::system()
{
    // Only the path chooser is filled in here; the file actions and the dialog switch keep their
    // defaults from the struct.
    FileExportPlatform platform;
    platform.chooseSavePath
        = [](QWidget *parent, const QString &title, const QString &suggested) -> std::optional<QString> {
        const QString start
            = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggested);
        // Blocks in a nested event loop until the user answers, so the parent can be deleted
        // meanwhile. An empty result means the dialog was cancelled.
        const QString path = QFileDialog::getSaveFileName(parent, title, start);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return platform;
}

QCoro::Task<> saveFileWithPicker(
    QString suggestedFileName, QByteArray bytes, QWidget *context, FileExportPlatform platform)
{
    QPointer<QWidget> screen(context);
    try {
        const std::optional<QString> path
            = platform.chooseSavePath(context, exportText(QStringLiteral("saveFileAs")), suggestedFileName);
        if (!path) {
            if (screen)
                exportSnackBar(screen, exportText(QStringLiteral("saveCancelled")));
            co_return;
        }
        // Done even when the screen has gone since the picker opened; only the messages and the
        // dialog depend on the screen. A failure throws to the handler below.
        writeExportFile(*path, bytes);
        if (screen) {
            exportSuccessToast(screen, QStringLiteral("exported"), *path);
            if (platform.showActionDialog) {
                const QPointer<core::CraftedDialog> dialog = showFileActions(screen, *path, platform);
                if (dialog) {
                    // The wait is on an object in this coroutine's frame, which outlives the
                    // dialog; the dialog's destroyed signal is passed on to it. The connection is
                    // made before suspending, so the signal cannot be missed.
                    ExportDialogWatch watch;
                    QObject::connect(dialog.data(), &QObject::destroyed, &watch, &ExportDialogWatch::closed);
                    co_await qCoro(&watch, &ExportDialogWatch::closed);
                }
            }
        }
    } catch (const std::exception &error) {
        // A failed write arrives here with Qt's error string converted to UTF-8, hence the
        // conversion back for the message.
        qDebug().noquote() << "Error saving file:" << error.what();
        if (screen)
            exportSnackBar(screen,
                exportText(QStringLiteral("errorSavingFile")) + QStringLiteral(": ")
                    + QString::fromUtf8(error.what()));
    }
    co_return;
}

#include "file_export.moc"
