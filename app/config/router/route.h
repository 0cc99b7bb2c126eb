#pragma once

// A route of the table: a path, the page it builds and the rules before it.
//
// How a page plugs in: its feature's module adds a RouteDefinition in registerRoutes(Router &), with
// a page factory that takes what it needs from the PageRequest (the route's parameters and extras,
// the registry, the PageContext) and returns `new MyPage(controller, request.context, request.parent)`.
// A controller made for the page alone is handed to request.own() so it closes with the page.

#include "config/router/route_paths.h"
#include "config/router/route_state.h"
#include "core/frame/route_transitions.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {
class ServiceRegistry;
}

namespace routing {

class PageContext;

// How a page comes onto the screen (the frame's page transitions play it).
using TransitionType = core::TransitionType;

// What a page factory gets.
struct PageRequest {
    const RouteState &route;
    const PageContext &context;
    core::ServiceRegistry &registry;
    QWidget *parent;

    // Keeps a controller made for this page alive as long as the page, then closes it.
    template<class Controller>
    Controller &own(QWidget *page, std::shared_ptr<Controller> controller) const
    {
        Controller &held = *controller;
        QObject::connect(page, &QObject::destroyed, [controller]() mutable {
            controller->close();
            controller.reset();
        });
        return held;
    }
};

using PageFactory = std::function<QWidget *(const PageRequest &request)>;
// A route's own redirect: the location to go to instead, or none to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteState &state)>;

// An extra the page cannot be built without. An empty key names the extra object itself.
struct RequiredExtra {
    QString key;
    std::function<bool(const QVariant &value)> accepts;

    // A text under the key (an empty text is accepted).
    static RequiredExtra text(const QString &key);
    // A value of exactly the type T under the key, or, with an empty key, the extra object itself.
    template<class T>
    static RequiredExtra of(const QString &key = {})
    {
        return {key, [](const QVariant &value) { return RouteState::valueOf<T>(value).has_value(); }};
    }
    bool isMet(const RouteState &state) const;
};

struct RouteDefinition {
    // Absolute; a segment ":name" is a path parameter.
    QString path;
    QString name;
    // The shell branch whose stack shows the page; none: a page over the whole window.
    std::optional<MainShellBranch> branch;
    // A child route: its page stands on its parent's page (the parent is built first).
    QString parentPath;
    // None: a redirect route, which never shows a page of its own.
    PageFactory page;
    RouteRedirect redirect;
    // When one is missing or of the wrong kind, the router goes to extrasFallback instead.
    std::vector<RequiredExtra> requiredExtras;
    QString extrasFallback = QStringLiteral("/home");
    TransitionType transition = TransitionType::cupertino;
};

// Matches a location's path against a route pattern; the path parameters on success (decoded).
std::optional<QMap<QString, QString>> matchRoutePath(const QString &pattern, const QString &path);
// The pattern with its parameters filled in (encoded), for a child's parent.
QString fillRoutePath(const QString &pattern, const QMap<QString, QString> &parameters);

} // namespace routing
