#include "config/router/route_paths.h"

#include <QUrl>

namespace routing::RoutePaths {

namespace {

constexpr std::array<const char *, mainShellBranchCount> branchRoots {
    "/home", "/properties", "/reminders", "/tenants", "/settings", "/expenses", "/issues", "/owners"};

QString encodedSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString mainShellLocationForIndex(int index)
{
    if (index < 0 || index >= mainShellBranchCount)
        index = 0;
    return QString::fromLatin1(branchRoots[std::size_t(index)]);
}

QString mainShellLocation(MainShellBranch branch)
{
    return mainShellLocationForIndex(int(branch));
}

QString tenantEdit(const QString &tenantId)
{
    return QStringLiteral("/tenants/") + encodedSegment(tenantId) + QStringLiteral("/edit");
}

QString tenantContracts(const QString &tenantId)
{
    return QStringLiteral("/tenants/") + encodedSegment(tenantId) + QStringLiteral("/contracts");
}

std::optional<MainShellBranch> branchOfPath(const QString &path)
{
    for (int i = 0; i < mainShellBranchCount; ++i) {
        const QLatin1StringView root(branchRoots[std::size_t(i)]);
        if (path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/')))
            return MainShellBranch(i);
    }
    return std::nullopt;
}

} // namespace routing::RoutePaths
