#pragma once

#include "config/theme/app_theme.h"
#include "core/broadcast.h"
#include "core/enums.h"
#include "core/service/breadcrumb_bloc.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;
class QVariantAnimation;

namespace core {
class DesktopChromeController;
class ScrollChromeController;
class UiVisibilityService;
} // namespace core
namespace catalogue {
class FloatingAddPropertyButton;
} // namespace catalogue
class NavigationService;

namespace home {

class HomeSideRail;
class PhoneNavigationBar;
class ShellAddButton;

// The level a new property gets from the catalogue's breadcrumb trail: the child level of the last
// item's type; the home level adds sites. None: nothing can be added there (a room, an unreadable
// type, an empty trail).
std::optional<core::PropertyType> levelToAdd(const core::BreadcrumbState &trail);
// The child level shown on the desktop add button; none at the home level.
std::optional<core::PropertyType> childLevelOf(const core::BreadcrumbState &trail);

// The main shell: the router's branch pages in a framed workspace beside the side rail on wider
// windows, or under a floating phone bar with a central add button on phone widths. It keeps the
// branch navigation service connected to itself, tells the visibility service which tab shows and
// whether a page covers the shell, and refreshes the dashboard's counts when the dashboard comes back.
class BottomNavView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int phoneBarHeight = 64;
    static constexpr int phoneBarMinWidth = 280;
    static constexpr int narrowBelow = 600;
    // Rail index to branch; the leasing item (2) has none.
    static constexpr std::array<int, 9> railBranches {0, 1, -1, 2, 3, 5, 6, 7, 4};

    // The shell's side of the router.
    struct ShellHandle {
        std::function<int()> currentBranch;
        std::function<void(int branch, bool initialLocation)> goBranch;
        std::function<QString()> path; // without query
        std::function<void(const QString &location)> push;
    };
    struct Options {
        ShellHandle shell;
        std::function<QString(const QString &key)> text;
        std::function<void(bool showLoading)> fetchDashboardMetrics;
        QPointer<core::BreadcrumbBloc> breadcrumbs;
        // Opens the add-property choices for a parent and level; none: no add buttons.
        std::function<void(const std::optional<QString> &parentId, core::PropertyType level)> openAddProperty;
        bool reducedMotion = false;
        core::Broadcast<bool> *overlayVisibility = nullptr; // the process-wide one when none
        core::DesktopChromeController *chrome = nullptr;
        core::ScrollChromeController *scrollChrome = nullptr;
        core::UiVisibilityService *visibility = nullptr;
        NavigationService *navigation = nullptr;
        // The banner strip under the workspace of wider windows; the shell takes it over.
        QWidget *banner = nullptr;
    };

    BottomNavView(QStackedWidget *branches, Options options, const Theme &theme, QWidget *parent = nullptr);
    ~BottomNavView() override;

    void setTheme(const Theme &theme);
    // Texts again after a change of language.
    void retranslate();
    // After each navigation: the branch and the path may have changed.
    void onLocationChanged();
    // A page over the whole window covers the shell, or has gone.
    void onShellCovered(bool covered);

    bool isPhoneLayout() const { return width() < narrowBelow; }
    bool isCovered() const;
    bool addActionShown() const;
    bool chromeVisible() const;
    int railSelectedIndex() const;
    int phoneSelectedSlot() const;
    int lastMobileBranchIndex() const { return m_lastMobileBranchIndex; }
    HomeSideRail *rail() const { return m_rail; }
    QWidget *phoneBar() const;
    QWidget *workspace() const { return m_workspace; }
    QWidget *banner() const { return m_banner; }
    QWidget *desktopAddButton() const;
    QWidget *phoneAddButton() const;

    void goToBranch(int branch, bool initialLocation);
    void onRailSelected(int index);
    void onPhoneSlotSelected(int slot);
    void onAddPropertyPressed();

    // Below 600 the rail gives way to the phone bar, so the rail never holds the window wider.
    QSize minimumSizeHint() const override { return {0, 0}; }

    // A wheel step inside the branches, as the scroll chrome hears it (only at a branch root, uncovered).
    void handleUserScroll(QPoint angleDelta);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void branchBookkeeping(int branch);
    void syncBranchHistory();
    void syncRouteVisibility();
    void refresh();
    void placeOverlays();
    void applyChromeVisibility(bool animate);
    QString text(const QString &key) const;
    QList<struct HomeRailItem> railItems() const;
    // Team, backups and help, below the destinations.
    QList<struct HomeRailAction> supportActions() const;

    Options m_options;
    Theme m_theme;
    QStackedWidget *m_branches;
    HomeSideRail *m_rail = nullptr;
    QWidget *m_workspace = nullptr;
    QWidget *m_workspaceBox = nullptr;
    QWidget *m_banner = nullptr;
    PhoneNavigationBar *m_phoneBar = nullptr;
    ShellAddButton *m_phoneAdd = nullptr;
    catalogue::FloatingAddPropertyButton *m_desktopAdd = nullptr;
    QWidget *m_progress = nullptr;
    QVariantAnimation *m_chromeAnimation;
    double m_chromeShown = 1.0;
    core::Subscription m_overlaySubscription;
    bool m_overlay = false;
    bool m_shellCovered = false;
    int m_lastBranchIndex = 0;
    int m_lastMobileBranchIndex = 0;
    QString m_lastPath;
    const QEvent *m_lastWheelEvent = nullptr;
    quint64 m_lastWheelTime = 0;
};

} // namespace home
