#pragma once

#include "core/service_registry.h"

namespace home {

// Google sign-in in the authentication section: the browser transport, which opens the system
// browser through the desktop's URL handler, and the Google sign-in service over it.
void googleSignInInitializeDependencies(core::ServiceRegistry &registry);

} // namespace home
