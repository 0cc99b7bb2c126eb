#pragma once

#include "core/json_utils.h"
#include "store/auth_session.h"

#include <qcoro/qcorotask.h>

namespace store {

class BackendClient;

// The auth requests of guest accounts, on the client's own credentials; each answer that holds a
// session makes it the client's current one.

// POST /auth/v1/signup with only the metadata: an account without e-mail or password.
QCoro::Task<AuthResponse> signInAnonymously(BackendClient &client, core::OrderedJson data = core::OrderedJson::object());
// POST /auth/v1/verify with a mailed one-time code of the type (for example "email_change").
QCoro::Task<AuthResponse> verifyOtp(BackendClient &client, QString email, QString token, QString type);

} // namespace store
