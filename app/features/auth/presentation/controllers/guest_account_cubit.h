#pragma once

#include "core/controller.h"
#include "features/auth/domain/guest_account_repository.h"
#include "features/auth/presentation/controllers/guest_account_state.h"

namespace auth {

// The guest screens' controller: start a guest workspace, or protect it with an account in two
// steps (the code is mailed, then checked).
class GuestAccountCubit final : public core::Controller<GuestAccountState> {
public:
    explicit GuestAccountCubit(GuestAccountRepository &repository, QObject *parent = nullptr);

    QCoro::Task<> continueAsGuest();
    QCoro::Task<> requestAccountProtection(GuestUpgradeDetails details);
    QCoro::Task<> completeAccountProtection(GuestUpgradeDetails details, QString code);

private:
    GuestAccountRepository &m_repository;
};

} // namespace auth
