#pragma once

#include "backend_context.h"

namespace backend {

// The account server functions: sign-up with a mailed code, the code check and resend, the status
// of an address, an invited member's first password, password recovery, the e-mail change, and
// inviting and removing team members. Every mail goes to the outbox folder of the context.
void registerAccountFunctions(HandlerRegistry &registry);

} // namespace backend
