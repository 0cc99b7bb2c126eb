#pragma once

#include "backend_context.h"
#include "one_time_codes.h"

namespace backend {

// The account server functions: sign-up with a mailed code, the code check and resend, the status
// of an address, an invited member's first password, password recovery, the e-mail change, and
// inviting and removing team members. Every mail goes to the outbox folder of the context.
void registerAccountFunctions(HandlerRegistry &registry);
// Issues a code of the purpose for the user and mails it to the address (429 within a minute of
// the last one).
void sendAccountCode(BackendContext &context, const QString &email, CodePurpose purpose, const QString &userId);

} // namespace backend
