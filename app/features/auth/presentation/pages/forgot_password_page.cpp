/*
 * Asks for an e-mail address and requests a recovery code for it. Enter and the button both call
 * sendResetCode, which validates the form and adds the event; the answer returns through
 * onAuthState, which opens the verification page in recovery mode or shows the error.
 */
#include "features/auth/presentation/pages/forgot_password_page.h"

#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

namespace auth {

ForgotPasswordPage::ForgotPasswordPage(
    const AuthPageServices &services, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_email(editor(QStringLiteral("recoveryEmail")))
{
    setObjectName(QStringLiteral("forgotPasswordPage"));
    connect(m_email, &QLineEdit::returnPressed, this, &ForgotPasswordPage::sendResetCode);
    start();
}

AuthShell *ForgotPasswordPage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();
    core::CraftedTextFormField *email = nullptr;
    QWidget *emailField = field(m_email,
        emailSetup(QStringLiteral("emailIsRequired"), QStringLiteral("pleaseEnterValidEmail")), &email);
    // sendResetCode checks the address through the form, so a field that is not added here would
    // be sent unchecked.
    m_form->add(email);
    m_submit = authPrimaryButton(th, text(QStringLiteral("submit")), AuthIcon::send);
    m_submit->setObjectName(QStringLiteral("sendResetCodeButton"));
    connect(m_submit, &QAbstractButton::clicked, this, &ForgotPasswordPage::sendResetCode);

    AuthShellOptions options;
    options.artwork = new AuthArtwork(
        AuthIcon::password, 120, 32, th.scheme.surfaceContainerHigh, th.scheme.onSurfaceVariant);
    options.title = text(QStringLiteral("forgotPassword"));
    options.subtitle = text(QStringLiteral("forgotPasswordInstruction"));
    options.children
        = {new AuthSectionCard(th, AuthIcon::markEmailRead, text(QStringLiteral("recoveryEmailTitle")),
            text(QStringLiteral("recoveryEmailSubtitle")), emailField)};
    options.footer = {m_submit};
    options.sectionSpacing = 12;
    options.showBackButton = true;
    return new AuthShell(options, th, host());
}

// Changes the look of the button alone; what stops a second request is the loading test in
// sendResetCode, which covers the Enter key as well.
void ForgotPasswordPage::applyBusy(const AuthState &state)
{
    if (!m_submit)
        return;
    const bool busy = isLoadingState(state);
    m_submit->setLoading(busy);
    m_submit->setLabel(text(busy ? QStringLiteral("sendingCode") : QStringLiteral("submit")));
}

void ForgotPasswordPage::sendResetCode()
{
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    bloc().add(ForgotPasswordRequested {m_email->text().trimmed()});
}

void ForgotPasswordPage::onAuthState(const AuthState &state)
{
    if (const auto *sent = std::get_if<AuthForgotPasswordEmailSent>(&state)) {
        successToast(text(QStringLiteral("resetCodeSent")));
        // The address comes from the state, so the next page verifies the one the code was
        // requested for even if the field was edited since. No name is known at this point, so a
        // translated filler word stands in for the first name. This page stays below the pushed
        // one, and going back returns to it.
        context().push(QStringLiteral("/email-verification"),
            QVariantMap {{QStringLiteral("email"), sent->email},
                {QStringLiteral("firstName"), text(QStringLiteral("there"))},
                {QStringLiteral("isPasswordReset"), true}});
    } else if (const auto *failure = std::get_if<PasswordResetFailure>(&state)) {
        errorToast(failure->message);
    }
}

} // namespace auth
