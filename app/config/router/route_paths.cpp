/*
 * Builds the locations of shell branches and tenant pages, and finds the branch a path belongs to,
 * using the root paths of core::MainShellBranches.
 */
#include "config/router/route_paths.h"

#include <QUrl>

namespace routing::RoutePaths {

namespace {

// A slash in the text becomes %2F, so an id can't add a segment of its own.
QString encodedSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString mainShellLocationForIndex(int index)
{
    return core::MainShellBranches::locationForIndex(index);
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
        const QString &root = core::MainShellBranches::rootPaths()[std::size_t(i)];
        // The character after the root must be a slash: under "/home", "/home/x" matches but
        // "/homepage" does not.
        if (path == root
            || (path.startsWith(root) && path.size() > root.size() && path.at(root.size()) == u'/'))
            return MainShellBranch(i);
    }
    return std::nullopt;
}

} // namespace routing::RoutePaths
