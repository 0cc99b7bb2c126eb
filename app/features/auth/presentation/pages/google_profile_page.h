#pragma once

#include "core/country.h"
#include "features/auth/domain/google_auth_service.h"
#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

class QLabel;

#include <optional>

namespace core {
class CraftedForm;
class TileActionButton;
} // namespace core

namespace auth {

class AuthPhonePrefix;

// "/google-profile": the details a Google account still lacks (names, country, phone) and the
// consent to the terms, sent back to the Google sign-in; or its cancellation.
class GoogleProfilePage final : public AuthPage {
    Q_OBJECT
public:
    GoogleProfilePage(
        const AuthPageServices &services, const routing::PageContext &context, QWidget *parent = nullptr);

    // The phone as sent: a number typed with "+" as it is, else the country's dial code before it.
    QString phoneToSend() const;

protected:
    AuthShell *buildShell() override;
    void applyBusy(const AuthState &state) override;
    void onAuthState(const AuthState &state) override;

private:
    void submit();
    // The dial code that goes in front of the number, shown while one will.
    void showDialCode();

    GoogleAccountDetails m_original;
    QList<core::Country> m_countries;
    std::optional<core::Country> m_country;
    bool m_acceptedTerms = false;
    QLineEdit *m_first;
    QLineEdit *m_last;
    QLineEdit *m_phone;
    core::CraftedForm *m_form = nullptr;
    QPointer<core::TileActionButton> m_submit;
    QPointer<QPushButton> m_cancel;
    QPointer<QWidget> m_inputs;
    QPointer<AuthPhonePrefix> m_dialCode;
};

} // namespace auth
