#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>

// How the desktop opens a saved file and shows it in its folder; tests put their own in place.
struct DesktopFileActions {
    using Action = std::function<QCoro::Task<std::expected<void, QString>>(QString path)>;
    Action openFile;
    Action showInFolder;

    // The file with its default application; the folder through the freedesktop file manager's
    // ShowItems call on the session bus, with the file selected, else the folder opened as it is.
    static DesktopFileActions desktop();
};
