#pragma once

#include "core/main_shell_branch.h"

#include <QString>

#include <array>
#include <optional>

namespace routing {

// The branches of the main shell; the value is the branch's index in the shell's stack.
using MainShellBranch = core::MainShellBranch;

inline constexpr int mainShellBranchCount = core::MainShellBranches::count;

// Locations other screens build.
namespace RoutePaths {
// The root path of a shell branch: 0 "/home" … 7 "/owners"; any other index gives "/home".
QString mainShellLocationForIndex(int index);
QString mainShellLocation(MainShellBranch branch);
// "/tenants/<id>/edit" and "/tenants/<id>/contracts", the id percent-encoded as one path segment.
QString tenantEdit(const QString &tenantId);
QString tenantContracts(const QString &tenantId);
// The branch whose root path is the path or a folder above it ("/properties", "/tenants/7/edit").
std::optional<MainShellBranch> branchOfPath(const QString &path);
} // namespace RoutePaths

} // namespace routing
