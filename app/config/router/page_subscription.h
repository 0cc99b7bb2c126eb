#pragma once

// The one way a page follows its controller: subscribe(this, controller, [this](const State &s) {
// render(s); }) renders the current state at once and then every new one, until the page goes.

#include "core/controller.h"

#include <QMetaObject>
#include <QObject>

namespace routing {

template<class Controller, class Render>
QMetaObject::Connection subscribe(QObject *page, Controller &controller, Render render)
{
    render(controller.state());
    return QObject::connect(&controller, &core::ControllerBase::stateChanged, page,
        [controller = &controller, render = std::move(render)] { render(controller->state()); });
}

} // namespace routing
