#pragma once

#include "config/router/page_context.h"
#include "core/session/user.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/presentation/widgets/requeue_row.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;
class QScrollArea;

namespace core {
class ControllerBase;
class CountryService;
class UserSession;
} // namespace core

namespace settings {

class SettingsBloc;
class SettingsRowsRefresher;

enum class SettingsCategory {
    appPreferences,
    localizations,
    accountSettings,
    dataAndBackup,
    supportAndLegal
};

// What the settings page needs of the rest of the application. An empty opener leaves nothing to
// open: its row does nothing.
struct SettingsPageServices {
    SettingsBloc *settings = nullptr;
    core::UserSession *session = nullptr;
    const core::CountryService *countries = nullptr;
    // The sign-in controller; its state changes tell the page to read the signed-in user again.
    core::ControllerBase *auth = nullptr;
    // The user of the sign-in success in effect; none while there is none.
    std::function<std::optional<core::User>()> signedInUser;
    // Plays the theme reveal and sends the new mode to the settings controller.
    std::function<void(core::ThemeMode)> changeThemeMode;
    std::function<void()> signOut;
    std::function<void(QWidget *from)> editProfile, changeEmail, changePassword, backupRestore, about,
        themeColors, recordOptions;
    // Send Everything Again: starts the queue rebuild and stops it between chunks; where it stands
    // now, and the controller whose state changes tell of it. No start: no row.
    std::function<void()> requeueAll, stopRequeue;
    std::function<RequeueProgress()> requeueProgress;
    core::ControllerBase *requeueSource = nullptr;
};

// The settings tab: the profile header, then the settings in five titled cards, with the sign-out
// button last or floating over the page on wide windows. Every row shows the settings controller's
// state and sends each change to it.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int twoColumnMinWidth = 1000;
    static constexpr int floatingFooterMinWidth = 600;

    SettingsPage(
        SettingsPageServices services, const routing::PageContext &context, QWidget *parent = nullptr);
    ~SettingsPage() override;

    static QString sectionName(SettingsCategory category);
    // The skeleton shows until the first sign-in success.
    bool showsSkeleton() const { return !m_user.has_value(); }
    bool twoColumns() const { return m_twoColumns; }
    bool footerFloats() const { return m_floating; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void readUser();
    void settingsChanged();
    QWidget *buildOverview();
    QWidget *buildSkeleton();
    QWidget *buildSection(SettingsCategory category);
    QWidget *buildCategoryContent(SettingsCategory category);
    QList<QWidget *> accountRows();
    QList<QWidget *> supportRows();
    QPushButton *buildSignOutButton(bool floating);
    // The question of that name with its texts by key; the action runs once it has closed on Confirm.
    void confirmThen(const QString &name, const QString &titleKey, const QString &messageKey, char32_t icon,
        const QString &confirmKey, std::function<void()> action);
    void showSignOutDialog();
    void askRequeue();
    void requeueChanged();
    QSize floatingFooterSize() const;
    void placeFloatingFooter();
    bool wantsTwoColumns() const;
    bool wantsFloatingFooter() const;

    SettingsPageServices m_services;
    routing::PageContext m_context;
    std::optional<core::User> m_user;
    bool m_guest = false;
    AppSettings m_shown;
    // The controller's failure last told, so each is told once.
    std::optional<QString> m_toldError;
    bool m_twoColumns = false;
    bool m_floating = false;
    QScrollArea *m_scroll = nullptr;
    QPointer<QPushButton> m_floatingFooter;
    std::unique_ptr<SettingsRowsRefresher> m_rows;
    QPointer<RequeueRow> m_requeueRow;
    // A rebuild asked here runs: its end is told here.
    bool m_requeueAsked = false;
};

} // namespace settings
