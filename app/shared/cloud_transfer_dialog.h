#pragma once

#include <QString>

#include <functional>

class QWidget;
struct Theme;

namespace core {
class CraftedDialog;
}

// Which way the workspace's data goes: the local changes up to the backend, or the backend's copy
// down over the local one.
enum class CloudTransfer { send, receive };

// Asks before a transfer; `onConfirm` runs only when the user confirms. `text` resolves a
// translation key. The dialog is open when this returns.
core::CraftedDialog *confirmCloudTransfer(CloudTransfer transfer, QWidget *parent, const Theme &theme,
    const std::function<QString(const QString &)> &text, std::function<void()> onConfirm);
