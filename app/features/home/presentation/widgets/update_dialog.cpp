/*
 * Builds the prompt that tells the user of an update, in an optional form that can be put off and
 * a forced form that stays. showUpdateDialog assembles title, body and buttons, creates the dialog
 * and then hands it to CraftedDialog::open. The buttons reach the dialog through a shared pointer
 * that is filled in only after construction. The link opener can be replaced by the caller; the
 * default, openWebPage, passes on only valid http and https addresses.
 */
#include "features/home/presentation/widgets/update_dialog.h"

#include "core/kit/crafted_dialog.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPointer>

namespace home {

namespace {

// Keeps Escape from a forced dialog.
class EscapeBlocker final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // True swallows the event before the dialog sees it; every other event passes through.
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    }
};

} // namespace

bool openWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http"))
        return false;
    return QDesktopServices::openUrl(url);
}

QString updateDialogBody(const UpdateDialogContent &content)
{
    if (!content.installedVersion || !content.latestVersion)
        return content.message;
    return content.message + QStringLiteral("\n\nYour version: ") + *content.installedVersion
        + QStringLiteral("\nLatest version: ") + *content.latestVersion;
}

core::CraftedDialog *showUpdateDialog(
    QWidget *parent, const UpdateDialogContent &content, UpdateLinkOpener open)
{
    if (!open)
        open = openWebPage;
    // The actions go into the options before the dialog exists, so they capture this holder and
    // find the dialog in it later. The QPointer turns null once the dialog is destroyed, which
    // makes a late tap harmless.
    auto dialog = std::make_shared<QPointer<core::CraftedDialog>>();
    const std::optional<QString> url = content.downloadUrl;
    const bool forced = content.forced;
    core::CraftedDialogOptions options;
    options.title = forced ? QStringLiteral("Update Required") : QStringLiteral("Update Available");
    options.message = updateDialogBody(content);
    options.icon = systemUpdateIcon;
    options.maxWidth = 520;
    core::DialogAction later {QStringLiteral("LATER"), 0, [dialog] {
                                  if (*dialog)
                                      (*dialog)->dismiss();
                              }};
    core::DialogAction update {QStringLiteral("UPDATE NOW"), systemUpdateIcon,
        [dialog, url, forced, open] {
            // Without an address there is nowhere to go: the dialog stays.
            if (!url || url->isEmpty())
                return;
            open(QUrl(*url));
            if (!forced && *dialog)
                (*dialog)->dismiss();
        },
        true};
    options.actions = forced ? QList<core::DialogAction> {update} : QList<core::DialogAction> {later, update};
    auto *shown = new core::CraftedDialog(options);
    shown->setObjectName(forced ? QStringLiteral("update-dialog-forced") : QStringLiteral("update-dialog"));
    *dialog = shown;
    // The dialog is the filter's parent, so both are destroyed together.
    if (forced)
        shown->installEventFilter(new EscapeBlocker(shown));
    core::CraftedDialog::open(shown, parent, !forced);
    return shown;
}

} // namespace home
