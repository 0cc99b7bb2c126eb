/*
 * Writes finished report bytes to disk on a worker thread, then shows a toast on the page and a
 * dialog for opening the file or its folder. Both public functions go through saveReport, which
 * differs by file kind in the log text and the dialog's accent. The page is held in a QPointer
 * because it can be closed while the write or the dialog is pending. A page that is gone or hidden
 * costs the toast and the dialog, not the saved file or the returned path. The root folder and the
 * open actions come from one process-wide environment, read at the start of each save.
 */
#include "features/reports/presentation/widgets/report_savers.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/reports/data/report_files.h"

#include <QDate>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <coroutine>
#include <memory>

namespace reports {

namespace {

// QPointer turns null once the widget is deleted, so it is tested before isVisible(), which is
// also false while a parent is hidden.
bool reportPageShown(const QPointer<QWidget> &page)
{
    return page && page->isVisible();
}

void showReportActionToast(const QPointer<QWidget> &page, const QString &path, const QString &actionKind)
{
    if (!reportPageShown(page))
        return;
    core::ToastOptions options;
    options.additionalMessage = path;
    core::CraftedToast::show(page, core::kitText(fileActionSuccessKey(actionKind)), options);
}

void showReportFailureToast(const QPointer<QWidget> &page, const QString &key)
{
    if (!reportPageShown(page))
        return;
    core::ToastOptions options;
    options.isError = true;
    core::CraftedToast::show(page, core::kitText(key), options);
}

// What the user hears after asking to open the file or its folder.
struct ReportOpenTexts {
    const char *consolePrefix;
    const char *failureKey;
    const char *successKind;
};

constexpr ReportOpenTexts openFileTexts {"Could not open file: ", "couldNotOpenFile", "openFile"};
constexpr ReportOpenTexts openFolderTexts {"Could not open folder: ", "couldNotOpenFolder", "openFolder"};

// Parameters are taken by value because the callers drop the task: the coroutine outlives the
// click, and references would dangle after the first suspension. The texts point to string
// literals, so copying the pointers is enough.
QCoro::Task<> runReportOpenAction(
    QPointer<QWidget> page, QString path, ReportFileActions::Action action, ReportOpenTexts texts)
{
    const auto done = co_await action(path);
    if (!done) {
        // The + binds tighter than <<, so prefix and error are logged as one string.
        qWarning().noquote() << QString::fromLatin1(texts.consolePrefix) + done.error();
        showReportFailureToast(page, QString::fromLatin1(texts.failureKey));
        co_return;
    }
    showReportActionToast(page, path, QString::fromLatin1(texts.successKind));
}

// Resumes the awaiting coroutine on the turn of the loop after the object is destroyed, however it
// goes (closed, or deleted with its window); an awaited signal of the object itself would die with it.
struct ReportDialogGone {
    QPointer<QObject> object;

    // A destroyed object emits nothing more, so waiting on one would never end; the coroutine goes
    // straight on instead.
    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        // The destroyed signal comes from inside the object's destructor. The zero timer lets that
        // destructor finish before the rest of the coroutine runs.
        QObject::connect(object, &QObject::destroyed,
            [waiting] { QTimer::singleShot(0, [waiting] { waiting.resume(); }); });
    }
    void await_resume() const noexcept { }
};

// The file action dialog over the page. Built outside any coroutine: GCC 12 mishandles the
// temporaries of braced lists and capturing lambdas inside coroutine bodies.
core::CraftedDialog *fileActionDialog(
    QWidget *page, const QString &path, QRgb accent, const ReportFileActions &actions)
{
    core::CraftedDialogOptions options;
    options.title = core::kitText(QStringLiteral("fileCreated"));
    options.message = QStringLiteral("chooseAction");
    options.subtitle = core::kitText(QStringLiteral("fileSavedTo")) + QStringLiteral(": ") + path;
    options.icon = core::KitIcon::file;
    options.accentColor = accent;
    options.maxWidth = 520;
    // The actions close the dialog they belong to, which exists only once they are given to it.
    auto holder = std::make_shared<QPointer<core::CraftedDialog>>();
    // Every action shares this slot through the shared pointer. It holds a QPointer, so it neither
    // owns the dialog nor touches one already deleted.
    const auto dismiss = [holder] {
        if (*holder)
            (*holder)->dismiss();
    };
    const QPointer<QWidget> guard(page);
    options.actions = QList<core::DialogAction> {
        {core::kitText(QStringLiteral("openFile")), core::KitIcon::openInNew,
            [dismiss, guard, path, open = actions.openFile] {
                // Dropping the returned task does not cancel it: the coroutine frame keeps its own
                // copies of the path and action.
                dismiss();
                (void)runReportOpenAction(guard, path, open, openFileTexts);
            },
            true},
        {core::kitText(QStringLiteral("openFolder")), core::KitIcon::folderOpen,
            [dismiss, guard, path, show = actions.showInFolder] {
                dismiss();
                (void)runReportOpenAction(guard, path, show, openFolderTexts);
            },
            false},
        {core::kitText(QStringLiteral("cancel")), 0, dismiss, false},
    };
    // The options must be complete before the dialog is built, so the slot is filled just
    // afterwards, before open() lets a click reach the actions.
    auto *dialog = new core::CraftedDialog(options, page);
    *holder = dialog;
    dialog->setObjectName(QStringLiteral("fileActionDialog"));
    core::CraftedDialog::open(dialog, page, true);
    return dialog;
}

// Offers to open the saved file or its folder; completes once the dialog is gone.
QCoro::Task<> showFileActionDialog(
    QPointer<QWidget> page, QString path, QRgb accent, ReportFileActions actions)
{
    // A dialog over a page no longer shown would never be answered.
    if (!reportPageShown(page))
        co_return;
    const ReportDialogGone gone {fileActionDialog(page, path, accent, actions)};
    co_await gone;
}

// The lambda captures copies, since the caller's references may be gone when the worker runs. Qt
// strings and byte arrays share their data, so the report bytes are not duplicated.
QFuture<std::expected<QString, QString>> writeReportFile(const QString &root, const QStringList &folderPath,
    const QString &reportName, const QByteArray &bytes, ReportFileKind kind)
{
    // Read before the worker starts, so a save asked for just before midnight keeps that day's
    // date even if it is written after.
    const QDate today = QDate::currentDate();
    return QtConcurrent::run([root, folderPath, reportName, bytes, kind, today] {
        return ReportFiles::save(root, folderPath, reportName, bytes, kind, today);
    });
}

QString reportWriteFailureLine(ReportFileKind kind, const QString &error)
{
    return (kind == ReportFileKind::pdf ? QStringLiteral("Failed to write PDF: ")
                                        : QStringLiteral("Failed to write Excel file: "))
        + error;
}

QRgb reportDialogAccent(ReportFileKind kind)
{
    const Theme &theme = core::KitTheme::current();
    return kind == ReportFileKind::pdf ? theme.scheme.primary : theme.semantic.success;
}

QCoro::Task<core::Result<QString>> saveReport(
    QString reportName, QByteArray bytes, QPointer<QWidget> page, QStringList folderPath, ReportFileKind kind)
{
    // A copy, so a change to the environment during the write cannot give this save another set of
    // actions.
    const ReportSaveEnvironment environment = ReportSaveEnvironment::current();
    const QString root = environment.root.isEmpty() ? ReportFiles::defaultRoot() : environment.root;
    QFuture<std::expected<QString, QString>> writing
        = writeReportFile(root, folderPath, reportName, bytes, kind);
    // The page may have been deleted by the time this resumes, which is why the steps below check
    // it again.
    const std::expected<QString, QString> saved = co_await writing;
    // Failure ends here with neither toast nor dialog; the error goes to the log and to the
    // caller.
    if (!saved) {
        qWarning().noquote() << reportWriteFailureLine(kind, saved.error());
        co_return core::fail(core::Failure::generic(saved.error()));
    }
    const QString path = *saved;
    showReportActionToast(page, path, QStringLiteral("exported"));
    // Returns at once when the page is no longer shown, so the path below still reaches the
    // caller.
    co_await showFileActionDialog(page, path, reportDialogAccent(kind), environment.actions);
    co_return path;
}

} // namespace

// Built on the first call and returned by reference, so a change made through it holds for later
// saves.
ReportSaveEnvironment &ReportSaveEnvironment::current()
{
    static ReportSaveEnvironment environment;
    return environment;
}

// Not a coroutine itself: the raw page pointer becomes a QPointer in this call, before anything
// can suspend.
QCoro::Task<core::Result<QString>> downloadPdfFile(
    QString reportName, QByteArray bytes, QWidget *page, QStringList folderPath)
{
    return saveReport(
        std::move(reportName), std::move(bytes), page, std::move(folderPath), ReportFileKind::pdf);
}

QCoro::Task<core::Result<QString>> downloadExcelFile(
    QString reportName, QByteArray bytes, QWidget *page, QStringList folderPath)
{
    return saveReport(
        std::move(reportName), std::move(bytes), page, std::move(folderPath), ReportFileKind::spreadsheet);
}

} // namespace reports
