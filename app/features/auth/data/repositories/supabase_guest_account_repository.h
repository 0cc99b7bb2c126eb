#pragma once

#include "core/clock.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/domain/guest_account_repository.h"

#include <exception>

namespace store {
class BackendClient;
}

namespace auth {

// Guest workspaces on the backend's anonymous accounts: anonymous sign-in and the guest account's
// users row (`ensure_guest_account`); protection by an address confirmed with a mailed code, then
// the password, the profile and `finalize_guest_account`. The user id never changes, so every local
// record stays the account's.
class SupabaseGuestAccountRepository final : public GuestAccountRepository {
public:
    SupabaseGuestAccountRepository(
        store::BackendClient &client, core::AuthLocalSessionDataSource &local, core::Clock &clock = core::Clock::system());

    QCoro::Task<core::Result<LoginResult>> startGuestSession() override;
    QCoro::Task<core::Result<void>> requestAccountProtection(GuestUpgradeDetails details) override;
    QCoro::Task<core::Result<LoginResult>> completeAccountProtection(
        GuestUpgradeDetails details, QString code) override;

    // The text a page shows for a message of the backend's authentication service.
    static QString friendlyAuthMessage(const QString &message);

private:
    QCoro::Task<LoginResult> startGuestSessionNow();
    QCoro::Task<> requestAccountProtectionNow(GuestUpgradeDetails details);
    QCoro::Task<LoginResult> completeAccountProtectionNow(GuestUpgradeDetails details, QString code);
    // Saves the client's session, the user's row and the guest flag locally.
    QCoro::Task<LoginResult> cacheCurrentSession(bool isGuest);
    // Throws unless the client's session still belongs to the user.
    void checkSameUser(const QString &userId) const;
    static core::Failure failureOf(const std::exception_ptr &error);

    store::BackendClient &m_client;
    core::AuthLocalSessionDataSource &m_local;
    core::Clock &m_clock;
};

} // namespace auth
