/*
 * Drives NavigationService through the callbacks it is given and checks where it sends the user. A
 * fake shell logs each requested move and keeps the branch index that the service reads back, so
 * one call's effect shows in the next. A move is a pair of branch index and a flag that is true
 * when the branch opens at its root. One test attaches no shell and collects router paths instead,
 * and the last one adds a breadcrumb bloc to read the trail built from a chain of steps.
 */
#include "core/service/breadcrumb_bloc.h"
#include "shared/navigation_service.h"

#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>

namespace {

// A shell that records where it was asked to go.
struct FakeShell {
    // The service reads this through the first callback, so a test can place the user on a branch
    // by assigning it, without a move being logged.
    int branch = 0;
    QList<std::pair<int, bool>> moves;
    void attach(NavigationService &service)
    {
        // Both lambdas capture this, so they may be called only while the shell exists. The last
        // argument is the owner token that unregistering is matched against.
        service.registerShellNavigation([this] { return branch; },
            [this](int to, bool initial) {
                moves.append({to, initial});
                branch = to;
            },
            this);
    }
};

TEST(NavigationService, TabsMapToBranchesAndStopAtTheEnds)
{
    NavigationService service;
    FakeShell shell;
    EXPECT_FALSE(service.switchToTab(1)) << "no shell yet";
    shell.attach(service);

    // switchToTab takes 0 to 3 and refuses 4, whereas navigateToTab accepts 4 as a second way to
    // settings.
    EXPECT_FALSE(service.switchToTab(4));
    EXPECT_TRUE(service.switchToTab(3));
    // Tab 3 lands on branch 4, because branch 3 has no tab and the tab numbers skip it.
    EXPECT_EQ(shell.moves.back(), std::make_pair(4, false));
    EXPECT_EQ(service.currentTabIndex(), 3);
    EXPECT_FALSE(service.navigateToNextTab()) << "settings is the last tab";
    shell.branch = 0;
    EXPECT_FALSE(service.navigateToPreviousTab()) << "dashboard is the first tab";
    shell.branch = 3;
    EXPECT_FALSE(service.currentTabIndex().has_value());
    EXPECT_FALSE(service.navigateToNextTab()) << "tenants has no tab";
    EXPECT_FALSE(service.navigateToPreviousTab());
}

TEST(NavigationService, AFailingSwitchIsReportedAsFalse)
{
    NavigationService service;
    int owner = 0;
    service.registerShellNavigation(
        [] { return 0; }, [](int, bool) { throw std::runtime_error("gone"); }, &owner);
    // The exception leaves the shell's callback and has to be caught inside switchToTab, or it
    // would end the test instead of giving false.
    EXPECT_FALSE(service.switchToTab(1));
}

TEST(NavigationService, ReminderParamsWaitForThePageThatTakesThem)
{
    NavigationService service;
    FakeShell shell;
    shell.attach(service);
    QObject context;
    const QVariantMap params {{QStringLiteral("initialViewType"), QStringLiteral("yearly")}};
    // The shell callback carries only an index and a flag, so the params are held in the service
    // until a reminder callback is registered. That registration delivers them at once and empties
    // the slot.
    service.navigateToTab(&context, 2, params);
    EXPECT_EQ(shell.moves.back(), std::make_pair(2, true)) << "opens the branch at its root";
    ASSERT_TRUE(service.pendingReminderParams().has_value());

    QList<QVariantMap> delivered;
    service.registerReminderCallback([&](const QVariantMap &p) { delivered.append(p); });
    EXPECT_EQ(delivered, QList<QVariantMap> {params});
    EXPECT_FALSE(service.pendingReminderParams().has_value());

    service.navigateToTab(&context, 4);
    EXPECT_EQ(shell.moves.back(), std::make_pair(4, false)) << "tab 4 opens settings as well";
}

TEST(NavigationService, LeavingTenantsReturnsToTheBranchItWasEnteredFrom)
{
    NavigationService service;
    FakeShell shell;
    shell.attach(service);
    QObject context;
    // The arguments are the branch left and the branch entered. If the 3 to 3 call below were
    // recorded too, leaving tenants would lead back to tenants.
    service.recordBranchChange(7, 3);
    service.recordBranchChange(3, 3); // tenants to tenants changes nothing
    service.leaveTenantManagement(&context);
    EXPECT_EQ(shell.moves.back(), std::make_pair(7, false));

    service.recordBranchChange(42, 3);
    EXPECT_EQ(service.lastBranchIndex(), 0) << "an index outside the branches counts as the dashboard";
}

TEST(NavigationService, WithoutAShellTheRouterIsUsedWhileTheContextLives)
{
    NavigationService service;
    QStringList paths;
    NavigationService::Hooks hooks;
    hooks.routerGo = [&](const QString &path, const QVariant &) { paths.append(path); };
    service.setHooks(hooks);
    QObject context;
    service.navigateToTab(&context, 3);
    service.navigateToTab(nullptr, 1); // context gone: nothing
    // No branch change was recorded, so the way back is /home.
    service.leaveTenantManagement(&context);
    EXPECT_EQ(paths, (QStringList {QStringLiteral("/settings"), QStringLiteral("/home")}));
}

TEST(NavigationService, OnlyTheRegisteredShellCanUnregister)
{
    NavigationService service;
    FakeShell older, newer;
    older.attach(service);
    newer.attach(service);
    // The newer registration has replaced the older one, so a late unregister from the older shell
    // must not clear it.
    service.unregisterShellNavigation(&older);
    EXPECT_TRUE(service.hasShell());
    service.unregisterShellNavigation(&newer);
    EXPECT_FALSE(service.hasShell());
}

TEST(NavigationService, PropertyHierarchyBuildsTheTrailDownToTheTarget)
{
    NavigationService service;
    FakeShell shell;
    shell.attach(service);
    core::BreadcrumbBloc breadcrumbs;
    int resets = 0;
    NavigationService::Hooks hooks;
    hooks.breadcrumbs = &breadcrumbs;
    hooks.resetCatalogueFilters = [&] { ++resets; };
    // Other keys come back unchanged, so the label Home can only have come from this hook.
    hooks.text
        = [](const QString &key) { return key == QLatin1String("navHome") ? QStringLiteral("Home") : key; };
    service.setHooks(hooks);
    QObject context;
    const QList<HierarchyStep> chain {{QStringLiteral("s"), QStringLiteral("Bole"), QStringLiteral("site")},
        {QStringLiteral("b"), QStringLiteral("Tower"), QStringLiteral("building")},
        {QStringLiteral("f"), QStringLiteral("Floor 4"), QStringLiteral("floor")},
        {QStringLiteral("r"), QStringLiteral("Room 401"), QStringLiteral("room")}};

    service.openPropertyHierarchy(&context, QStringLiteral("missing"), chain);
    EXPECT_EQ(resets, 0) << "a target outside the chain does nothing";
    EXPECT_TRUE(shell.moves.isEmpty());

    service.openPropertyHierarchy(&context, QStringLiteral("r"), chain);
    EXPECT_EQ(resets, 1);
    QStringList routes, labels;
    for (const core::BreadcrumbItem &item : breadcrumbs.state().items) {
        routes.append(item.route);
        labels.append(item.label);
    }
    // The crumbs are list pages, each for the children of the step before: /rooms lists the rooms
    // of floor f, which is why its parentId is f and not the target r.
    EXPECT_EQ(routes,
        (QStringList {QStringLiteral("/home"), QStringLiteral("/buildings"), QStringLiteral("/floors"),
            QStringLiteral("/rooms")}));
    EXPECT_EQ(labels.first(), QStringLiteral("Home"));
    EXPECT_EQ(
        breadcrumbs.state().items.last().arguments->value(QStringLiteral("parentId")), QStringLiteral("f"));
    EXPECT_EQ(shell.moves.back(), std::make_pair(1, true));
}

} // namespace
