/*
 * Turns each controller transition it is told of into an info-level breadcrumb with a UTC time and
 * hands it to the process-wide crash reporter.
 */
#include "core/sentry_bloc_observer.h"

#include "core/clock.h"
#include "core/crash_reporter.h"

namespace core {

void SentryBlocObserver::onTransition(const ControllerTransition &transition)
{
    try {
        Breadcrumb breadcrumb;
        breadcrumb.message = QStringLiteral("State Change: ") + transition.controllerType;
        breadcrumb.category = QStringLiteral("bloc");
        breadcrumb.level = LogLevel::info;
        breadcrumb.timestamp = Clock::system().now().toUtc();
        // The JSON library expects UTF-8 strings, which toStdString() produces.
        breadcrumb.data
            = {{"event", transition.event.toStdString()}, {"nextState", transition.nextState.toStdString()}};
        CrashReporter::instance().addBreadcrumb(std::move(breadcrumb));
    } catch (...) {
        // An observer must never break the controller it watches.
    }
}

} // namespace core
