#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// The desktop facilities the export uses; tests replace them.
struct FileExportPlatform {
    // The save-file dialog: the chosen path, none when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &suggestedName)>
        chooseSavePath;
    // Opens a file with the desktop's default application.
    std::function<bool(const QUrl &file)> openFile;
    // Shows the file selected in the file manager.
    std::function<bool(const QString &path)> showInFolder;
    // Shows the file action dialog; false when it is not to be shown (tests).
    bool showActionDialog = true;

    // QFileDialog, the desktop's URL handler, the freedesktop file manager over D-Bus.
    static FileExportPlatform system();
};

// Asks where to save with the save-file dialog, writes the bytes there (replacing a file), confirms
// and offers to open the file or its folder. Never fails: every error ends in a message on the
// calling screen, when it is still open.
QCoro::Task<> saveFileWithPicker(QString suggestedFileName, QByteArray bytes, QWidget *context,
    FileExportPlatform platform = FileExportPlatform::system());
