#pragma once

#include "core/service/breadcrumb_bloc.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;

// One property of the chain from a top-level site down to a target, as the catalogue knows it.
struct HierarchyStep {
    QString propertyId;
    QString name;
    QString propertyType; // the stored type value
};

// Moves the user between the main shell's branches from any screen without holding the shell. The
// live shell registers itself; without one, navigation goes through the router. It also keeps
// view parameters for the reminders page until that page can take them.
class NavigationService final {
public:
    using CurrentBranch = std::function<int()>;
    // Goes to a branch; true: start at the branch's root, false: restore its last location.
    using GoToBranch = std::function<void(int branch, bool initialLocation)>;
    using ReminderCallback = std::function<void(const QVariantMap &params)>;

    // What the service reaches besides the shell; the composition root sets them.
    struct Hooks {
        std::function<void(const QString &path, const QVariant &extra)> routerGo;
        std::function<void(bool on)> setUnresolvedExpensesFilter;
        std::function<void()> resetCatalogueFilters;
        QPointer<core::BreadcrumbBloc> breadcrumbs;
        std::function<QString(const QString &key)> text;
    };

    static NavigationService &instance();
    NavigationService() = default;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    void registerShellNavigation(CurrentBranch currentBranch, GoToBranch goToBranch, const void *owner);
    // Only the registered owner's removal clears the registration.
    void unregisterShellNavigation(const void *owner);
    bool hasShell() const { return bool(m_goToBranch); }

    void registerReminderCallback(ReminderCallback callback);
    void unregisterReminderCallback() { m_reminderCallback = nullptr; }
    const std::optional<QVariantMap> &pendingReminderParams() const { return m_pendingReminderParams; }

    // The tab of the shell's current branch; none without a shell or in a branch without a tab.
    std::optional<int> currentTabIndex() const;
    bool canSwitchToTab(int tab) const { return tab >= 0 && tab <= 3; }
    bool switchToTab(int tab);
    bool navigateToNextTab();
    bool navigateToPreviousTab();

    // `context` is the asking widget; steps that need it are skipped once it is gone (nullptr).
    void navigateToTab(
        const QObject *context, int tab, const std::optional<QVariantMap> &params = std::nullopt);
    void leaveTenantManagement(const QObject *context);
    void recordBranchChange(int from, int to);
    int lastBranchIndex() const { return m_lastBranchIndex; }
    // Opens the catalogue at the level of the target's children, with the breadcrumb trail down to it.
    void openPropertyHierarchy(
        const QObject *context, const QString &targetId, const QList<HierarchyStep> &chain);

private:
    QString text(const QString &key) const;
    void routerGo(const QString &path, const QVariant &extra = {}) const;

    Hooks m_hooks;
    CurrentBranch m_currentBranch;
    GoToBranch m_goToBranch;
    const void *m_owner = nullptr;
    int m_lastBranchIndex = 0;
    ReminderCallback m_reminderCallback;
    std::optional<QVariantMap> m_pendingReminderParams;
};
