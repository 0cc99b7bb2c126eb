#pragma once

#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

// "/accept-invite": the e-mail that received a team invitation, checked with the backend and led
// on to the code or the password.
class AcceptInvitePage final : public AuthPage {
    Q_OBJECT
public:
    AcceptInvitePage(
        const AuthPageServices &services, const routing::PageContext &context, QWidget *parent = nullptr);

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    void handleContinue();

    QLineEdit *m_email;
    core::CraftedForm *m_form = nullptr;
    QPointer<core::TileActionButton> m_continue;
};

} // namespace auth
