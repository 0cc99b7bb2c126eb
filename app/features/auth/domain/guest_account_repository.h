#pragma once

#include "core/failure.h"
#include "core/json_utils.h"
#include "features/auth/domain/auth_repository.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace auth {

// What a guest enters to protect the workspace with an account.
struct GuestUpgradeDetails {
    QString firstName;
    QString lastName;
    QString email;
    QString password;
    // The full number with its country prefix.
    QString phone;
    QString countryCode;

    // first_name, last_name, phone (each trimmed) and country_code (trimmed, upper-cased).
    core::OrderedJson userMetadata() const;
    // The address as the backend gets it: trimmed and lower-cased.
    QString normalizedEmail() const { return email.trimmed().toLower(); }

    bool operator==(const GuestUpgradeDetails &) const = default;
};

// Guest workspaces: an anonymous backend account that the guest can later turn into a registered
// one, keeping its user id and so every local record. Failures carry the text a page shows.
class GuestAccountRepository {
public:
    virtual ~GuestAccountRepository() = default;

    // Signs in anonymously (unless the guest's session is held already) and caches the session
    // with the guest flag set.
    [[nodiscard]] virtual QCoro::Task<core::Result<LoginResult>> startGuestSession() = 0;
    // Gives the guest's account the address; the backend mails a code to it.
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> requestAccountProtection(GuestUpgradeDetails details) = 0;
    // Checks the code, sets the password and the profile, and caches the now registered session.
    [[nodiscard]] virtual QCoro::Task<core::Result<LoginResult>> completeAccountProtection(
        GuestUpgradeDetails details, QString code)
        = 0;
};

} // namespace auth
