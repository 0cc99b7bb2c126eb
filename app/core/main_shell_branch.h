#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace core {

// The main shell's branches, each with its own page stack; the index is the branch's place in the
// shell.
enum class MainShellBranch { dashboard, properties, reminders, tenants, settings, expenses, issues, owners };

namespace MainShellBranches {

inline constexpr int count = 8;
inline constexpr int tenantsIndex = 3;

// "/home", "/properties", "/reminders", "/tenants", "/settings", "/expenses", "/issues", "/owners".
const std::array<QString, count> &rootPaths();
QString rootPath(MainShellBranch branch);
// The root path of a branch index; "/home" for an index outside the branches.
QString locationForIndex(int index);
// The branch whose root path equals `path` exactly.
std::optional<MainShellBranch> fromRootPath(const QString &path);
// Whether the path is one of the branch roots.
bool isRoot(const QString &path);
// The root itself, or below it ("/properties/..."), or the leasing workspace "/tabview".
bool isOnTopLevelRoute(const QString &path);

} // namespace MainShellBranches

// The four phone destinations and their branches: dashboard, properties, reminders, settings.
namespace NavigationTabs {

inline constexpr int count = 4;
// Tab 0 → branch 0, 1 → 1, 2 → 2, 3 → 4.
int branchOfTab(int tab);
// The tab of a branch: 0, 1, 2 and 4 have one; the other branches none.
std::optional<int> tabOfBranch(int branch);

} // namespace NavigationTabs

} // namespace core
