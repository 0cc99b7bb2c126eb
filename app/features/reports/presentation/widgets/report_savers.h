#pragma once

#include "core/failure.h"
#include "shared/desktop_file_actions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>

class QWidget;

namespace reports {

// How the desktop opens a saved report and shows it in its folder.
using ReportFileActions = DesktopFileActions;

// Where reports are saved and how they are opened; the desktop's own unless a test puts its own in
// place.
struct ReportSaveEnvironment {
    // The application's folder; ReportFiles::defaultRoot() when empty.
    QString root;
    ReportFileActions actions = ReportFileActions::desktop();

    static ReportSaveEnvironment &current();
};

// Saves a finished PDF under the reports folder, tells the page it was exported and offers to open
// the file or its folder. Completes with the saved path once the dialog has closed; a write that
// failed is the caller's to report.
QCoro::Task<core::Result<QString>> downloadPdfFile(
    QString reportName, QByteArray bytes, QWidget *page, QStringList folderPath = {});
// The same for a workbook, flushed to disk; a file that cannot be replaced (held by another program)
// is saved under a collision name, which is the path returned.
QCoro::Task<core::Result<QString>> downloadExcelFile(
    QString reportName, QByteArray bytes, QWidget *page, QStringList folderPath = {});

} // namespace reports
