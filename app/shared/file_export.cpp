#include "shared/file_export.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "i18n/translations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDesktopServices>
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

void exportSnackBar(QWidget *context, const QString &message)
{
    if (SnackBarMessenger *messenger = SnackBarMessenger::maybeOf(context)) {
        SnackBarContent content;
        content.message = message;
        messenger->show(content);
        return;
    }
    CraftedToast::show(context, message, ToastOptions {});
}

void exportSuccessToast(QWidget *context, const QString &action, const QString &path)
{
    QString key = QStringLiteral("actionCompletedSuccessfully");
    if (action == u"openFile")
        key = QStringLiteral("fileOpenedSuccessfully");
    else if (action == u"openFolder")
        key = QStringLiteral("folderOpenedSuccessfully");
    else if (action == u"exported")
        key = QStringLiteral("fileExportedSuccessfully");
    ToastOptions options;
    options.additionalMessage = path;
    CraftedToast::show(context, exportText(key), options);
}

void writeExportFile(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and moved over it, so a failed write leaves any old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

// Takes the dialog (and its overlay) off the screen.
void closeExportDialog(const QPointer<CraftedDialog> &dialog)
{
    if (!dialog)
        return;
    QWidget *overlay = dialog->property("kitOverlay").value<QWidget *>();
    QWidget *shown = overlay ? overlay : static_cast<QWidget *>(dialog.data());
    shown->hide();
    shown->deleteLater();
}

QPointer<CraftedDialog> showFileActions(
    QWidget *context, const QString &path, const FileExportPlatform &platform)
{
    CraftedDialogOptions options;
    options.title = exportText(QStringLiteral("fileCreated"));
    options.subtitle = QStringLiteral("chooseAction");
    options.message = exportText(QStringLiteral("fileSavedTo")) + QStringLiteral(": ") + path;
    options.icon = 0xe24d; // insert_drive_file
    options.accentColor = KitTheme::current().scheme.primary;
    options.maxWidth = 520;
    QPointer<QWidget> screen(context);
    const auto dialog = std::make_shared<QPointer<CraftedDialog>>();
    const auto openFile = platform.openFile;
    const auto showInFolder = platform.showInFolder;
    options.actions = QList<DialogAction> {
        {exportText(QStringLiteral("openFile")), 0xe89e,
            [dialog, screen, path, openFile] {
                closeExportDialog(*dialog);
                if (openFile && openFile(QUrl::fromLocalFile(path))) {
                    if (screen)
                        exportSuccessToast(screen, QStringLiteral("openFile"), path);
                } else {
                    qDebug().noquote() << "Could not open file:" << path;
                    if (screen) {
                        ToastOptions failed;
                        failed.isError = true;
                        CraftedToast::show(screen, exportText(QStringLiteral("couldNotOpenFile")), failed);
                    }
                }
            },
            true},
        {exportText(QStringLiteral("openFolder")), 0xe2c7,
            [dialog, screen, path, showInFolder] {
                closeExportDialog(*dialog);
                if (showInFolder && showInFolder(path)) {
                    if (screen)
                        exportSuccessToast(screen, QStringLiteral("openFolder"), path);
                } else {
                    qDebug().noquote() << "Could not open folder:" << path;
                    if (screen)
                        exportSnackBar(screen, exportText(QStringLiteral("couldNotOpenFolder")));
                }
            }},
        {exportText(QStringLiteral("cancel")), 0, [dialog] { closeExportDialog(*dialog); }},
    };
    auto *created = new CraftedDialog(options, context);
    created->setObjectName(QStringLiteral("fileActionDialog"));
    *dialog = created;
    CraftedDialog::open(created, context);
    return created;
}

bool showInFileManager(const QString &path)
{
    // The freedesktop file manager interface selects the file; without one, the folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call.setArguments({QStringList {QUrl::fromLocalFile(path).toString()}, QString()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

FileExportPlatform FileExportPlatform::system()
{
    FileExportPlatform platform;
    platform.chooseSavePath
        = [](QWidget *parent, const QString &title, const QString &suggested) -> std::optional<QString> {
        const QString start
            = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggested);
        const QString path = QFileDialog::getSaveFileName(parent, title, start);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    platform.openFile = [](const QUrl &file) { return QDesktopServices::openUrl(file); };
    platform.showInFolder = &showInFileManager;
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
        writeExportFile(*path, bytes);
        if (screen) {
            exportSuccessToast(screen, QStringLiteral("exported"), *path);
            if (platform.showActionDialog) {
                const QPointer<CraftedDialog> dialog = showFileActions(screen, *path, platform);
                if (dialog) {
                    ExportDialogWatch watch;
                    QObject::connect(dialog.data(), &QObject::destroyed, &watch, &ExportDialogWatch::closed);
                    co_await qCoro(&watch, &ExportDialogWatch::closed);
                }
            }
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << "Error saving file:" << error.what();
        if (screen)
            exportSnackBar(screen,
                exportText(QStringLiteral("errorSavingFile")) + QStringLiteral(": ")
                    + QString::fromUtf8(error.what()));
    }
    co_return;
}

#include "file_export.moc"
