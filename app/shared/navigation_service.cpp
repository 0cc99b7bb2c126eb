/*
 * Routes requests to change the main view either to a registered shell, through the two callbacks
 * it supplies, or to the router hook when no shell is there. Tab numbers and branch numbers are
 * separate scales, so requests are translated before they reach the shell. Reminder parameters
 * wait in a single slot until a callback takes them. recordBranchChange remembers the branch that
 * was left for tenant management, and leaveTenantManagement goes back to it, so the return is only
 * right if branch changes are reported.
 */
#include "shared/navigation_service.h"

#include "core/enums.h"
#include "core/main_shell_branch.h"
#include "i18n/translations.h"

#include <QDebug>

#include <exception>

NavigationService &NavigationService::instance()
{
    // Allocated once and never deleted, so it stays usable for destructors that run at program
    // exit.
    static NavigationService *service = new NavigationService;
    return *service;
}

void NavigationService::registerShellNavigation(
    CurrentBranch currentBranch, GoToBranch goToBranch, const void *owner)
{
    m_currentBranch = std::move(currentBranch);
    m_goToBranch = std::move(goToBranch);
    m_owner = owner;
}

void NavigationService::unregisterShellNavigation(const void *owner)
{
    // A newer shell may have registered over this one. Its callbacks must survive the late removal
    // of the older owner.
    if (owner != m_owner)
        return;
    m_currentBranch = nullptr;
    m_goToBranch = nullptr;
    m_owner = nullptr;
}

void NavigationService::registerReminderCallback(ReminderCallback callback)
{
    m_reminderCallback = std::move(callback);
    if (m_reminderCallback && m_pendingReminderParams) {
        // The slot is emptied before the call, so a callback that registers again does not receive
        // the same parameters twice.
        const QVariantMap params = *std::exchange(m_pendingReminderParams, std::nullopt);
        m_reminderCallback(params);
        qDebug().noquote() << "Delivered pending params to ReminderPage: " << params;
    }
}

std::optional<int> NavigationService::currentTabIndex() const
{
    if (!m_currentBranch)
        return std::nullopt;
    return core::NavigationTabs::tabOfBranch(m_currentBranch());
}

bool NavigationService::switchToTab(int tab)
{
    if (!canSwitchToTab(tab) || !m_goToBranch)
        return false;
    // A std::exception thrown by the shell is logged and turned into a false result, so callers
    // need no handler of their own.
    try {
        m_goToBranch(core::NavigationTabs::branchOfTab(tab), false);
    } catch (const std::exception &error) {
        qDebug().noquote() << "Error switching shell branch: " << error.what();
        return false;
    }
    return true;
}

bool NavigationService::navigateToNextTab()
{
    const std::optional<int> tab = currentTabIndex();
    // An unset tab means no shell or a branch without a tab. 3 is the highest tab canSwitchToTab
    // accepts: from 2 this moves to 3, from 3 it returns false.
    if (!tab || *tab == 3)
        return false;
    return switchToTab(*tab + 1);
}

bool NavigationService::navigateToPreviousTab()
{
    const std::optional<int> tab = currentTabIndex();
    if (!tab || *tab == 0)
        return false;
    return switchToTab(*tab - 1);
}

void NavigationService::navigateToTab(
    const QObject *context, int tab, const std::optional<QVariantMap> &params)
{
    if (tab == 1 && params && params->contains(QStringLiteral("catalogue"))) {
        const QVariantMap catalogue = params->value(QStringLiteral("catalogue")).toMap();
        if (catalogue.value(QStringLiteral("filterUnresolvedExpenses")).toBool() && context
            && m_hooks.setUnresolvedExpensesFilter)
            m_hooks.setUnresolvedExpensesFilter(true);
        if (catalogue.value(QStringLiteral("resetView")).toBool() && context && m_hooks.breadcrumbs)
            m_hooks.breadcrumbs->resetToHome();
    }
    if (tab == 2 && params) {
        // The parameters are either delivered now or kept. A newer set replaces one still waiting,
        // and a direct delivery drops it, so the page never gets older parameters afterwards.
        if (m_reminderCallback) {
            m_reminderCallback(*params);
            m_pendingReminderParams.reset();
        } else {
            m_pendingReminderParams = *params;
        }
    }
    // Tabs 1 and 2 keep their number, 3 and 4 both give branch 4, and any other value, such as 0
    // or 7, gives branch 0.
    const int branch = tab == 1 ? 1 : tab == 2 ? 2 : (tab == 3 || tab == 4) ? 4 : 0;
    if (m_goToBranch) {
        m_goToBranch(branch, tab == 2 && params.has_value());
        return;
    }
    if (context)
        routerGo(core::MainShellBranches::locationForIndex(branch), params ? QVariant(*params) : QVariant());
}

void NavigationService::recordBranchChange(int from, int to)
{
    // Only entering tenants from another branch counts: going from 1 to tenants stores 1, while
    // other moves leave the stored branch alone.
    if (to != core::MainShellBranches::tenantsIndex || from == core::MainShellBranches::tenantsIndex)
        return;
    m_lastBranchIndex = (from >= 0 && from < core::MainShellBranches::count) ? from : 0;
}

void NavigationService::leaveTenantManagement(const QObject *context)
{
    const int branch = m_lastBranchIndex == core::MainShellBranches::tenantsIndex ? 0 : m_lastBranchIndex;
    if (m_goToBranch) {
        m_goToBranch(branch, false);
        return;
    }
    if (context)
        routerGo(core::MainShellBranches::locationForIndex(branch));
}

void NavigationService::openPropertyHierarchy(
    const QObject *context, const QString &targetId, const QList<HierarchyStep> &chain)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        if (chain[i].propertyId == targetId) {
            found = i;
            break;
        }
    }
    // Returning here, before filters and breadcrumbs are touched, means an unknown target changes
    // nothing.
    if (found < 0 || !context)
        return;
    if (m_hooks.resetCatalogueFilters)
        m_hooks.resetCatalogueFilters();
    QList<core::BreadcrumbItem> trail {
        {text(QStringLiteral("navHome")), QStringLiteral("/home"), std::nullopt}};
    // The target's own step is included, and each route shows the level below its step. For site A
    // and target building B the trail is home, A at /buildings, B at /floors. Steps of other types
    // add no crumb.
    for (qsizetype i = 0; i <= found; ++i) {
        const HierarchyStep &step = chain[i];
        const std::optional<core::PropertyType> type = core::propertyTypeFromStoredValue(step.propertyType);
        QString route;
        if (type == core::PropertyType::site)
            route = QStringLiteral("/buildings");
        else if (type == core::PropertyType::building)
            route = QStringLiteral("/floors");
        else if (type == core::PropertyType::floor)
            route = QStringLiteral("/rooms");
        else
            continue;
        trail.append({step.name, route,
            QVariantMap {{QStringLiteral("parentId"), step.propertyId}, {QStringLiteral("title"), step.name},
                {QStringLiteral("propertyType"), step.propertyType}}});
    }
    if (m_hooks.breadcrumbs)
        m_hooks.breadcrumbs->setBreadcrumbPath(trail);
    if (m_goToBranch)
        m_goToBranch(1, true);
    else
        routerGo(QStringLiteral("/properties"));
}

QString NavigationService::text(const QString &key) const
{
    return m_hooks.text ? m_hooks.text(key) : SlangUtils::tr(key);
}

void NavigationService::routerGo(const QString &path, const QVariant &extra) const
{
    if (m_hooks.routerGo)
        m_hooks.routerGo(path, extra);
}
