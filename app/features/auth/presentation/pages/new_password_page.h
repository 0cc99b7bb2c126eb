#pragma once

#include "core/session/user.h"
#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

#include <optional>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

// The two pages that set a password from a verified code: "/reset-password" after a recovery code
// (for the e-mail it was verified for), and "/create-password" for an invited member whose e-mail
// was verified (for that member's account).
class NewPasswordPage final : public AuthPage {
    Q_OBJECT
public:
    enum class Kind { reset, create };

    // reset: the e-mail; create: the invited user, or none when the link lost it.
    NewPasswordPage(const AuthPageServices &services, Kind kind, QString email,
        std::optional<core::User> invited, const routing::PageContext &context, QWidget *parent = nullptr);

    bool showsUnavailable() const { return m_kind == Kind::create && !m_invited; }

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    AuthShell *buildUnavailable();
    void submit();
    void showMissingUserError();

    Kind m_kind;
    QString m_email;
    std::optional<core::User> m_invited;
    bool m_missingShown = false;
    QLineEdit *m_new;
    QLineEdit *m_confirm;
    core::CraftedForm *m_form = nullptr;
    QPointer<core::TileActionButton> m_submit;
};

} // namespace auth
