/*
 * Builds one confirmation dialog for both directions of a transfer: a single flag picks the text
 * keys, icon, accent and object name, and the dialog is opened before its pointer is returned. No
 * data moves here; that is left to the caller's callback.
 */
#include "shared/cloud_transfer_dialog.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_dialog.h"

namespace {

constexpr char32_t cloudUploadIcon = 0xe2c3;
constexpr char32_t warningIcon = 0xe002;

} // namespace

core::CraftedDialog *confirmCloudTransfer(CloudTransfer transfer, QWidget *parent, const Theme &theme,
    const std::function<QString(const QString &)> &text, std::function<void()> onConfirm)
{
    const bool send = transfer == CloudTransfer::send;
    core::CraftedDialogOptions o;
    o.title = text(send ? QStringLiteral("confirmBackup") : QStringLiteral("confirmFetch"));
    o.message
        = text(send ? QStringLiteral("backupConfirmationMessage") : QStringLiteral("fetchWarningMessage"));
    o.confirmText = text(send ? QStringLiteral("backup") : QStringLiteral("fetch"));
    o.cancelText = text(QStringLiteral("cancel"));
    o.icon = send ? cloudUploadIcon : warningIcon;
    o.accentColor = send ? theme.semantic.success : theme.semantic.warning;
    // Must be set before the dialog is built below, because the constructor is given the options
    // as they stand at that point.
    o.onConfirm = std::move(onConfirm);
    auto *dialog = new core::CraftedDialog(o, parent);
    dialog->setObjectName(send ? QStringLiteral("cloudSendDialog") : QStringLiteral("cloudReceiveDialog"));
    core::CraftedDialog::open(dialog, parent);
    return dialog;
}
