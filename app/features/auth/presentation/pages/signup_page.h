#pragma once

#include "core/country.h"
#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

#include <optional>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

class GoogleAuthButton;
class GuestAccountCubit;
class SignupGuestActions;

// "/signup" creates an account and goes on to the e-mail code; "/guest/create-account" (protectGuest)
// adds an e-mail and password to the guest workspace in two steps: the details, then the code.
class SignupPage final : public AuthPage {
    Q_OBJECT
public:
    SignupPage(const AuthPageServices &services, GuestAccountCubit *guest, bool protectGuest,
        const routing::PageContext &context, QWidget *parent = nullptr);

    bool showsCodeStep() const { return m_showCodeStep; }
    const std::optional<core::Country> &selectedCountry() const { return m_country; }
    // The dial code followed by the trimmed number.
    QString fullPhoneNumber() const;

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    QWidget *detailsContent();
    QWidget *codeContent();
    bool validateAccountFields();
    void submitRegularSignup();
    void requestGuestCode();
    void completeGuestCreation();
    bool busy() const;
    QString guestText(const QString &message) const;

    GuestAccountCubit *m_guest;
    SignupGuestActions *m_actions = nullptr;
    bool m_protectGuest;
    bool m_showCodeStep = false;
    QList<core::Country> m_countries;
    std::optional<core::Country> m_country;
    QLineEdit *m_first;
    QLineEdit *m_last;
    QLineEdit *m_phone;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QLineEdit *m_confirm;
    QLineEdit *m_code;
    core::CraftedForm *m_form = nullptr;
    QPointer<core::TileActionButton> m_primary;
    QPointer<QPushButton> m_changeDetails;
    QPointer<GoogleAuthButton> m_google;
};

} // namespace auth
