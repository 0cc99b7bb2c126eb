#pragma once

#include "core/broadcast.h"

#include <QString>

#include <optional>

namespace core {

// Notices that the signed-in account changed: the new user id, or none after a sign-out. Delivered
// asynchronously in order; a listener that subscribes later gets no earlier notice.
class SessionChangeService {
public:
    void notifyUserSessionChanged(std::optional<QString> userId) { m_notices.send(std::move(userId)); }
    Stream<std::optional<QString>> userSessionStream() const { return m_notices.stream(); }

private:
    Broadcast<std::optional<QString>> m_notices;
};

} // namespace core
