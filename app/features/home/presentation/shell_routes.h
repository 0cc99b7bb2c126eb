#pragma once

#include "config/router/route_state.h"

#include <QString>

#include <optional>

class QStackedWidget;
class QWidget;

namespace routing {
class Router;
}

namespace home {

// The main shell around the router's branch stacks: the side rail or the phone bar.
QWidget *buildMainShell(routing::Router &router, QStackedWidget *branches, QWidget *parent);

// The routes of the application's frame: the splash, and the locations that lead into the shell
// ("/bottomNav", "/dashboard"); "/home" is the dashboard's, in its feature module.
void registerShellRoutes(routing::Router &router);

// Where "/bottomNav" leads for the tab index of its extra map.
QString bottomNavRedirect(const routing::RouteState &state);

} // namespace home
