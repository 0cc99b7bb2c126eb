#pragma once

#include "core/broadcast.h"
#include "core/session/user.h"

namespace auth {

// A live view of the signed-in user's own row: every new version of it.
class UserWatch {
public:
    virtual ~UserWatch() = default;
    // Stops a running watch first.
    virtual core::Stream<core::User> startListening(const QString &userId) = 0;
    virtual void stopListening() = 0;
};

} // namespace auth
