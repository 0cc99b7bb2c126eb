#pragma once

#include "core/app_lifecycle_handler.h"
#include "core/service_registry.h"

namespace auth {
class AuthBloc;
}

namespace home {

// What the lifecycle handler checks on resume, over the registry's session, the session time-out
// check and the authentication controller; `lifecycle` tells it when the application resumes.
core::AppLifecycleServices desktopLifecycleServices(
    core::ServiceRegistry &registry, auth::AuthBloc &authBloc, core::AppLifecycleSource *lifecycle);

} // namespace home
