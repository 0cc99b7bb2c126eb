/*
 * Declares the login page, which keeps its input state in long-lived members and its shell widgets
 * in guarded pointers, since a rebuild replaces the shell but must not lose what was typed.
 */
#pragma once

#include "features/auth/presentation/controllers/guest_account_state.h"
#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

class GoogleAuthButton;
class GuestAccountCubit;
class AuthCheckRow;

// "/login": e-mail and password with remember-me, Google, a guest workspace, and the ways on to
// sign-up, password recovery and invitations.
class LoginPage final : public AuthPage {
    Q_OBJECT
public:
    LoginPage(const AuthPageServices &services, GuestAccountCubit &guest, const routing::PageContext &context,
        QWidget *parent = nullptr);

    bool rememberMe() const { return m_rememberMe; }

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    void handleLogin();
    void clearRememberedCredentials();
    void onGuestState(const GuestAccountState &state);
    void applyGuestBusy();

    // Borrowed, not owned: it has to live longer than the page.
    GuestAccountCubit &m_guest;
    // This editor and the next are created once and shared by successive shells.
    QLineEdit *m_email;
    QLineEdit *m_password;
    bool m_rememberMe = false;
    core::CraftedForm *m_form = nullptr;
    // These four become null when their shell is deleted, so test them before use.
    QPointer<core::TileActionButton> m_signIn;
    QPointer<core::TileActionButton> m_guestButton;
    QPointer<GoogleAuthButton> m_google;
    QPointer<QWidget> m_googleGap;
};

} // namespace auth
