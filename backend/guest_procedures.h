#pragma once

#include "backend_context.h"

namespace backend {

// The guest workspace procedures: `ensure_guest_account` gives a guest's account its `users` row,
// `finalize_guest_account` fills the row once the guest has protected the account.
void registerGuestProcedures(HandlerRegistry &registry);

} // namespace backend
