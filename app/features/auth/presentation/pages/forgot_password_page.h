#pragma once

#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

// "/forgot-password": the e-mail of the account whose password is to be recovered.
class ForgotPasswordPage final : public AuthPage {
    Q_OBJECT
public:
    ForgotPasswordPage(
        const AuthPageServices &services, const routing::PageContext &context, QWidget *parent = nullptr);

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    void sendResetCode();

    QLineEdit *m_email;
    core::CraftedForm *m_form = nullptr;
    QPointer<core::TileActionButton> m_submit;
};

} // namespace auth
