/*
 * Translates between shell branches, their root paths and the phone tabs. Path lookups in both
 * directions go through one table whose positions are the enum's values, so the two must keep the
 * same order. The tab functions work on bare branch indexes and do not use the table.
 */
#include "core/main_shell_branch.h"

namespace core {

namespace MainShellBranches {

const std::array<QString, count> &rootPaths()
{
    static const std::array<QString, count> paths {QStringLiteral("/home"), QStringLiteral("/properties"),
        QStringLiteral("/reminders"), QStringLiteral("/tenants"), QStringLiteral("/settings"),
        QStringLiteral("/expenses"), QStringLiteral("/issues"), QStringLiteral("/owners")};
    return paths;
}

QString rootPath(MainShellBranch branch)
{
    return rootPaths()[std::size_t(branch)];
}

QString locationForIndex(int index)
{
    if (index < 0 || index >= count)
        return rootPaths()[0];
    return rootPaths()[std::size_t(index)];
}

std::optional<MainShellBranch> fromRootPath(const QString &path)
{
    for (int i = 0; i < count; ++i) {
        if (rootPaths()[std::size_t(i)] == path)
            return MainShellBranch(i);
    }
    return std::nullopt;
}

bool isRoot(const QString &path)
{
    return fromRootPath(path).has_value();
}

// The character after the root must be a slash, so "/home/x" counts as below "/home" but
// "/homework" does not.
bool isOnTopLevelRoute(const QString &path)
{
    if (path == QLatin1String("/tabview"))
        return true;
    for (const QString &root : rootPaths()) {
        if (path == root || (path.startsWith(root) && path.size() > root.size() && path[root.size()] == u'/'))
            return true;
    }
    return false;
}

} // namespace MainShellBranches

namespace NavigationTabs {

// An unknown tab falls back to branch 0, whereas tabOfBranch reports a branch without a tab as
// empty; a change to one mapping needs the same change in the other.
int branchOfTab(int tab)
{
    switch (tab) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

std::optional<int> tabOfBranch(int branch)
{
    switch (branch) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return std::nullopt;
    }
}

} // namespace NavigationTabs

} // namespace core
