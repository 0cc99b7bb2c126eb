#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace core {
class CraftedDialog;
}

namespace home {

// What the update dialog shows: an optional or a forced update of the application.
struct UpdateDialogContent {
    QString message;
    std::optional<QString> installedVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> downloadUrl;
    bool forced = false;
};

// The message, then "Your version" and "Latest version" on lines of their own when both are known.
QString updateDialogBody(const UpdateDialogContent &content);

inline constexpr char32_t systemUpdateIcon = 0xe62a;

// Opens the download page in the system's browser; false when it is no web address or cannot open.
using UpdateLinkOpener = std::function<bool(const QUrl &)>;
// The default opener: http(s) addresses only.
bool openWebPage(const QUrl &url);

// Shows the update dialog over `parent`'s window. An optional update offers LATER and UPDATE NOW,
// which opens the download page and closes; a forced one offers only UPDATE NOW and stays open, so
// the outdated build cannot be used past it (no tap outside or Escape closes it either).
core::CraftedDialog *showUpdateDialog(
    QWidget *parent, const UpdateDialogContent &content, UpdateLinkOpener open = {});

} // namespace home
