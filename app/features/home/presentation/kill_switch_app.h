#pragma once

#include "config/theme/app_theme.h"
#include "features/app_version/domain/app_version.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

#include <qcoro/qcorotask.h>

namespace core {
class DesktopAppFrame;
class ServiceRegistry;
class TileActionButton;
} // namespace core

namespace home {

// The start-up version check: the result when the release record switches this build off, none
// otherwise. A failed check never stops the program.
QCoro::Task<std::optional<app_version::AppVersionCheckResult>> switchedOffRelease(
    core::ServiceRegistry &registry);

// What the switched-off build shows and the few things it can do.
struct KillSwitchServices {
    // Opens the download page; false when it cannot be opened. The system's browser when none.
    std::function<bool(const QUrl &)> openLink;
    // Ends the program; with code 0 when none.
    std::function<void()> exitApplication;
    // Whether the desktop is dark now; the desktop's colour scheme when none.
    std::function<bool()> systemIsDark;
};

// The only screen of a build the release record has switched off: the record's message, UPGRADE NOW
// for the download page and Exit App, inside the window's own frame. It leads nowhere else: no
// route, no sign-in, no settings. Its texts are English in every language, its theme its own.
class KillSwitchApp final : public QWidget {
    Q_OBJECT
public:
    KillSwitchApp(QString message, std::optional<QString> downloadUrl, KillSwitchServices services = {},
        QWidget *parent = nullptr);

    // The screen of a switched-off release.
    static KillSwitchApp *forResult(
        const app_version::AppVersionCheckResult &result, KillSwitchServices services = {});
    static Theme themeFor(bool dark);
    const Theme &theme() const { return m_theme; }
    // Follows the desktop's colour scheme.
    void applySystemScheme();

private:
    void upgrade();
    void applyLook();

    std::optional<QString> m_downloadUrl;
    KillSwitchServices m_services;
    Theme m_theme;
    core::DesktopAppFrame *m_frame;
    QWidget *m_content;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
    core::TileActionButton *m_upgrade = nullptr;
    core::TileActionButton *m_exit = nullptr;
};

} // namespace home
