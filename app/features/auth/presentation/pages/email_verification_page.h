#pragma once

#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

#include <optional>

class QTimer;

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

// What "/email-verification" is opened with.
struct EmailVerificationArguments {
    QString email;
    QString firstName;
    bool isPasswordReset = false;
    // The password just chosen at sign-up: a verified e-mail then signs in at once. Used once.
    std::optional<QString> password;
};

// The six-digit code sent by e-mail, for a new or invited account or for a password recovery.
class EmailVerificationPage final : public AuthPage {
    Q_OBJECT
public:
    static constexpr int resendWaitSeconds = 60;

    EmailVerificationPage(const AuthPageServices &services, EmailVerificationArguments arguments,
        const routing::PageContext &context, QWidget *parent = nullptr);

    int resendCountdown() const { return m_countdown; }
    bool isResending() const { return m_resending; }
    bool holdsPassword() const { return m_arguments.password.has_value(); }

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    void verifyCode();
    void resendCode();
    void startResendCountdown();
    void applyResendRow();

    EmailVerificationArguments m_arguments;
    QLineEdit *m_code;
    core::CraftedForm *m_form = nullptr;
    bool m_resending = false;
    int m_countdown = 0;
    QTimer *m_timer = nullptr;
    QPointer<core::TileActionButton> m_verify;
    QPointer<QLabel> m_resendText;
    QPointer<QPushButton> m_resend;
};

} // namespace auth
