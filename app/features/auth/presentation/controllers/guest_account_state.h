#pragma once

#include "features/auth/domain/auth_repository.h"

#include <QString>

#include <optional>

namespace auth {

enum class GuestAccountStatus { initial, loading, guestSessionReady, otpSent, accountProtected, failure };

struct GuestAccountState {
    GuestAccountStatus status = GuestAccountStatus::initial;
    std::optional<QString> message;
    std::optional<LoginResult> loginResult;

    // The message: none with clearMessage, else the given one, else the old one; the login result:
    // the given one, else the old one.
    GuestAccountState copyWith(GuestAccountStatus nextStatus,
        std::optional<QString> nextMessage = std::nullopt,
        std::optional<LoginResult> nextLoginResult = std::nullopt, bool clearMessage = false) const
    {
        GuestAccountState next = *this;
        next.status = nextStatus;
        if (clearMessage)
            next.message.reset();
        else if (nextMessage)
            next.message = std::move(nextMessage);
        if (nextLoginResult)
            next.loginResult = std::move(nextLoginResult);
        return next;
    }

    bool operator==(const GuestAccountState &) const = default;
};

} // namespace auth
