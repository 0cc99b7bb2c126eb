/*
 * Builds the frame's menu bar from the current route, the window and the settings, and carries out
 * the entries that need more than one call. rebuildMenus() sums up the state in a string and
 * throws the old menus away only when that string has changed or a rebuild is forced. Entries then
 * act through the router, the chrome controller or the callbacks in m_options, which are mostly
 * tested again when the entry is used. Theme entries pass through changeTheme(), report entries
 * through requestReport().
 */
#include "core/frame/desktop_app_frame.h"

#include "core/frame/frame_router.h"
#include "core/frame/theme_reveal.h"
#include "core/kit/kit_text.h"
#include "core/main_shell_branch.h"
#include "core/service/desktop_chrome_controller.h"
#include "i18n/translations.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace core {

// Matched as whole paths: "/login" is in the list, but a longer path that starts with it is not
// and would keep the File menu. The list is built once, on the first call.
const QStringList &DesktopAppFrame::routesWithoutFileMenu()
{
    static const QStringList routes {QStringLiteral("/google-profile"), QStringLiteral("/login"),
        QStringLiteral("/signup"), QStringLiteral("/privacy-policy"), QStringLiteral("/terms-service"),
        QStringLiteral("/create-password"), QStringLiteral("/email-verification"),
        QStringLiteral("/accept-invite"), QStringLiteral("/forgot-password"),
        QStringLiteral("/reset-password"), QStringLiteral("/blocked"), QStringLiteral("/splash")};
    return routes;
}

// Rebuilds even when the shape string is unchanged, which is needed for state the string leaves
// out, such as whether openBackupSheet or showAbout is set. Without a menu bar rebuildMenus()
// returns early and the flag stays set for the next rebuild.
void DesktopAppFrame::refreshMenus()
{
    m_forceMenus = true;
    rebuildMenus();
    retranslate();
}

// Nests the new menu in `into`, or puts it on the bar when `into` is null; whichever takes it also
// owns it. The object name comes from the untranslated key, so it stays the same in every
// language, and the menu and its action share it.
QMenu *DesktopAppFrame::addMenu(QMenuBar *bar, QMenu *into, const QString &key, const QString &label)
{
    QMenu *menu = into ? into->addMenu(label) : bar->addMenu(label);
    menu->setObjectName(QStringLiteral("desktop-menu-") + key);
    menu->menuAction()->setObjectName(QStringLiteral("desktop-menu-") + key);
    return menu;
}

// Order matters here: the old shortcuts and menus are taken away before new ones are made, and
// `compact` must exist before the groups that may nest in it.
void DesktopAppFrame::rebuildMenus()
{
    if (!m_menuBar)
        return;
    const QString path = currentPath();
    const bool topLevel = MainShellBranches::isOnTopLevelRoute(path);
    // What the menus show; a navigation that changes none of it keeps them as they are.
    const QString shape = QStringList {QString::number(m_compactMenu), QString::number(topLevel),
        QString::number(bool(m_router) && !routesWithoutFileMenu().contains(path)),
        QString::number(bool(m_window)),
        m_options.settings && m_options.settings->themeMode
            ? QString::number(int(m_options.settings->themeMode()))
            : QString(),
        m_options.settings && m_options.settings->preferredLanguage ? m_options.settings->preferredLanguage()
                                                                    : QString(),
        LocaleSettings::instance().current().languageCode()}
                              .join(u'|');
    // With a router and a window and no compact menu, a top-level route gives a string that starts
    // "0|1|1|1". Going to another top-level route that has a File menu gives the same string, so
    // the menus are left alone. Any new state that changes what the menus show has to join the
    // string, or it will appear only after a forced rebuild.
    if (shape == m_menuShape && !m_forceMenus)
        return;
    m_menuShape = shape;
    m_forceMenus = false;
    // These actions were added to the frame as well as to their menus. The old menus live on until
    // the event loop deletes them, so an action left here would compete with its replacement for
    // the same key sequence.
    for (QAction *action : std::as_const(m_shortcuts))
        removeAction(action);
    m_shortcuts.clear();
    // The menus belong to the bar; clearing it only takes their entries away.
    const QList<QMenu *> old = m_menuBar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    m_menuBar->clear();
    // Deferred, because a rebuild may run while an entry of one of these menus is still being
    // handled, and deleting at once would destroy the action in the middle of its own signal. Only
    // direct children are listed, as submenus are deleted with their parents.
    for (QMenu *menu : old)
        menu->deleteLater();
    // In compact mode the bar holds this single menu and the groups below become its submenus.
    // Otherwise the pointer is null and addMenu() puts each group on the bar itself.
    QMenu *compact = m_compactMenu
        ? addMenu(m_menuBar, nullptr, QStringLiteral("Menu"), kitText(QStringLiteral("desktopMenu")))
        : nullptr;
    // Adds one entry. An empty shortcut leaves the action on its menu alone and out of
    // m_shortcuts. For `checked`, nullopt makes a plain entry, while false makes a checkable one
    // without its mark.
    auto item = [this](QMenu *menu, const QString &name, const QString &label, char32_t icon, auto action,
                    QKeySequence shortcut = {}, std::optional<bool> checked = std::nullopt) {
        Q_UNUSED(icon);
        QAction *a = menu->addAction(label);
        a->setObjectName(name);
        if (!shortcut.isEmpty()) {
            a->setShortcut(shortcut);
            a->setShortcutContext(Qt::WindowShortcut);
            // Reachable while the menu is closed.
            addAction(a);
            m_shortcuts.append(a);
        }
        if (checked) {
            a->setCheckable(true);
            // Setting the mark does not emit triggered, so building a menu never runs the entry's
            // action.
            a->setChecked(*checked);
        }
        // The frame is the context object, so the connection ends with it and the lambdas may
        // capture `this`.
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    // "/home" with a router gets the File menu; "/splash" does not, and without a router no route
    // does, since reports are opened by navigating.
    if (m_router && !routesWithoutFileMenu().contains(path)) {
        QMenu *file
            = addMenu(m_menuBar, compact, QStringLiteral("File"), kitText(QStringLiteral("desktopMenuFile")));
        file->addSection(kitText(QStringLiteral("desktopMenuReports")));
        item(file, QStringLiteral("desktop-file-tax"), kitText(QStringLiteral("desktopMenuTaxReport")), 0,
            [this] { requestReport(DesktopReportAction::tax); });
        QMenu *pdf = file->addMenu(kitText(QStringLiteral("desktopMenuPdf")));
        pdf->setObjectName(QStringLiteral("desktop-file-pdf"));
        item(pdf, QStringLiteral("desktop-file-pdf-monthly"), kitText(QStringLiteral("desktopMenuMonthly")),
            0, [this] { requestReport(DesktopReportAction::monthlyPdf); });
        item(pdf, QStringLiteral("desktop-file-pdf-yearly"), kitText(QStringLiteral("desktopMenuYearly")), 0,
            [this] { requestReport(DesktopReportAction::yearlyPdf); });
        QMenu *excel = file->addMenu(kitText(QStringLiteral("desktopMenuExcel")));
        excel->setObjectName(QStringLiteral("desktop-file-excel"));
        item(excel, QStringLiteral("desktop-file-excel-monthly"),
            kitText(QStringLiteral("desktopMenuMonthly")), 0,
            [this] { requestReport(DesktopReportAction::monthlyExcel); });
        item(excel, QStringLiteral("desktop-file-excel-yearly"), kitText(QStringLiteral("desktopMenuYearly")),
            0, [this] { requestReport(DesktopReportAction::yearlyExcel); });
        // The backup sheets only where the application has them.
        if (m_options.openBackupSheet) {
            file->addSeparator();
            file->addSection(kitText(QStringLiteral("desktopMenuBackupImport")));
            // Makes a handler for one backup action; the four entries share the callback and
            // differ only in the value they pass. The callback is looked up on the click, not
            // stored, so one that has been cleared since is not called.
            auto backup = [this](FrameBackupAction action) {
                return [this, action] {
                    if (m_options.openBackupSheet)
                        m_options.openBackupSheet(action);
                };
            };
            QMenu *backupMenu = file->addMenu(kitText(QStringLiteral("desktopMenuBackup")));
            backupMenu->setObjectName(QStringLiteral("desktop-file-backup"));
            item(backupMenu, QStringLiteral("desktop-file-backup-create"),
                kitText(QStringLiteral("desktopMenuCreateBackup")), 0,
                backup(FrameBackupAction::exportBackup));
            item(backupMenu, QStringLiteral("desktop-file-backup-restore"),
                kitText(QStringLiteral("desktopMenuRestoreBackup")), 0, backup(FrameBackupAction::replace));
            QMenu *import = file->addMenu(kitText(QStringLiteral("desktopMenuImport")));
            import->setObjectName(QStringLiteral("desktop-file-import"));
            item(import, QStringLiteral("desktop-file-import-merge"),
                kitText(QStringLiteral("desktopMenuImportMerge")), 0, backup(FrameBackupAction::merge));
            item(import, QStringLiteral("desktop-file-import-excel"),
                kitText(QStringLiteral("desktopMenuImportExcel")), 0, backup(FrameBackupAction::excel));
        }
    }

    // Added on every route. When neither of the conditions below holds, it stays empty.
    QMenu *view
        = addMenu(m_menuBar, compact, QStringLiteral("View"), kitText(QStringLiteral("desktopMenuView")));
    // Off the top-level routes these entries are not created at all, so their shortcuts, such as
    // Ctrl+1 and Ctrl+B, do nothing there either.
    if (m_router && topLevel) {
        item(
            view, QStringLiteral("desktop-view-dashboard"), kitText(QStringLiteral("dashboard")), 0,
            [this] { m_router->go(QStringLiteral("/home")); }, QKeySequence(Qt::CTRL | Qt::Key_1));
        item(
            view, QStringLiteral("desktop-view-reminders"), kitText(QStringLiteral("reminders")), 0,
            [this] { m_router->go(QStringLiteral("/reminders")); }, QKeySequence(Qt::CTRL | Qt::Key_2));
        item(
            view, QStringLiteral("desktop-view-sidebar"), kitText(QStringLiteral("desktopToggleSidebar")), 0,
            [this] { m_chrome->toggleSidebar(); }, QKeySequence(Qt::CTRL | Qt::Key_B));
        item(
            view, QStringLiteral("desktop-view-settings"), kitText(QStringLiteral("settings")), 0,
            [this] { m_router->go(QStringLiteral("/settings")); }, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        item(view, QStringLiteral("desktop-view-edit-profile"), kitText(QStringLiteral("editProfile")), 0,
            [this] { m_router->go(QStringLiteral("/edit-profile")); });
    }
    if (m_window) {
        // The full-screen key is the platform's standard one. Where the platform defines none the
        // sequence is empty and item() registers no shortcut.
        item(
            view, QStringLiteral("desktop-view-fullscreen"), kitText(QStringLiteral("desktopFullScreen")), 0,
            [this] {
                // The window is tested again because it may have gone since the menu was built.
                // The state is read at this moment too, so the entry toggles correctly after a
                // change made elsewhere.
                if (m_window)
                    m_window->setFullScreen(!m_window->isFullScreen());
            },
            QKeySequence(QKeySequence::FullScreen));
    }

    if (m_options.settings) {
        const Settings &settings = *m_options.settings;
        // Only the exact code "am" marks Amharic. Any other value, or no preferredLanguage
        // callback, marks English.
        const bool amharic
            = settings.preferredLanguage && settings.preferredLanguage() == QLatin1String("am");
        QMenu *language
            = addMenu(m_menuBar, compact, QStringLiteral("language"), kitText(QStringLiteral("language")));
        // Only the pointer to the code is captured. That holds because both callers pass string
        // literals, which live as long as the program; a temporary buffer would dangle by the time
        // of the click.
        auto changeLanguage = [this](const char *code) {
            return [this, code] {
                if (m_options.settings && m_options.settings->changeLanguage)
                    m_options.settings->changeLanguage(QString::fromLatin1(code));
            };
        };
        // Each language is named in itself and not through kitText(), so it can be found whatever
        // language is current.
        item(language, QStringLiteral("desktop-language-en"), QStringLiteral("English"), 0,
            changeLanguage("en"), {}, !amharic);
        item(language, QStringLiteral("desktop-language-am"), QStringLiteral("አማርኛ"), 0, changeLanguage("am"),
            {}, amharic);
        // Without a themeMode callback the system entry gets the mark.
        const ThemeMode mode = settings.themeMode ? settings.themeMode() : ThemeMode::system;
        QMenu *theme = addMenu(m_menuBar, compact, QStringLiteral("theme"), kitText(QStringLiteral("theme")));
        // The lambda has the same name as the member function, so `this->` is needed to reach the
        // member.
        auto changeTheme = [this](ThemeMode to) { return [this, to] { this->changeTheme(to); }; };
        item(theme, QStringLiteral("desktop-theme-system"), kitText(QStringLiteral("desktopThemeSystem")), 0,
            changeTheme(ThemeMode::system), {}, mode == ThemeMode::system);
        item(theme, QStringLiteral("desktop-theme-light"), kitText(QStringLiteral("desktopThemeLight")), 0,
            changeTheme(ThemeMode::light), {}, mode == ThemeMode::light);
        item(theme, QStringLiteral("desktop-theme-dark"), kitText(QStringLiteral("desktopThemeDark")), 0,
            changeTheme(ThemeMode::dark), {}, mode == ThemeMode::dark);
    }

    if (m_options.showAbout) {
        QMenu *help
            = addMenu(m_menuBar, compact, QStringLiteral("Help"), kitText(QStringLiteral("desktopMenuHelp")));
        item(
            help, QStringLiteral("desktop-help-about"), kitText(QStringLiteral("about")), 0,
            [this] { m_options.showAbout(); }, QKeySequence(QKeySequence::HelpContents));
    }
    m_menuBar->setAccessibleName(kitText(QStringLiteral("desktopMenu")));
}

// Does nothing unless the mode can be both read and changed. Choosing the current mode stops here
// too, so no reveal is started for a change that would show nothing.
void DesktopAppFrame::changeTheme(ThemeMode mode)
{
    if (!m_options.settings || !m_options.settings->themeMode || !m_options.settings->changeThemeMode)
        return;
    if (m_options.settings->themeMode() == mode)
        return;
    // The closure keeps its own copy of the callback, so it does not depend on m_options when
    // revealTheme() runs it.
    auto change = m_options.settings->changeThemeMode;
    m_reveal->revealTheme([change, mode] { change(mode); }, mode);
}

// Makes no report itself: it navigates to "/reminders" and hands the request over in the route's
// extra data, under "desktopReportRequest".
void DesktopAppFrame::requestReport(DesktopReportAction action)
{
    if (!m_router)
        return;
    // Held by shared pointer, so copies of the map all refer to the same request object.
    const QVariantMap extra {{QStringLiteral("desktopReportRequest"),
        QVariant::fromValue(std::make_shared<DesktopReportRequest>(action))}};
    m_router->go(QStringLiteral("/reminders"), extra);
}

} // namespace core
