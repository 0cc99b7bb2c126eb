#pragma once

#include "shared/desktop_file_actions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// The desktop facilities the export uses; tests replace them.
struct FileExportPlatform {
    // The save-file dialog: the chosen path, none when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &suggestedName)>
        chooseSavePath;
    // Opens the file with its default application, or shows it in its folder.
    DesktopFileActions actions = DesktopFileActions::desktop();
    // Shows the file action dialog; false when it is not to be shown (tests).
    bool showActionDialog = true;

    // QFileDialog and the desktop's file actions.
    static FileExportPlatform system();
};

// Asks where to save with the save-file dialog, writes the bytes there (replacing a file), confirms
// and offers to open the file or its folder. Never fails: every error ends in a message on the
// calling screen, when it is still open.
QCoro::Task<> saveFileWithPicker(QString suggestedFileName, QByteArray bytes, QWidget *context,
    FileExportPlatform platform = FileExportPlatform::system());
