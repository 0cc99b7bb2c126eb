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
// ("/home" with its tab index, "/bottomNav", "/dashboard").
void registerShellRoutes(routing::Router &router);

// Where "/home" and "/bottomNav" lead for the tab index of their extra map; none: stay.
std::optional<QString> homeRedirect(const routing::RouteState &state);
QString bottomNavRedirect(const routing::RouteState &state);

} // namespace home
