/*
 * Asks for the invited e-mail address and sends it to the authentication controller for checking.
 * The button and the Return key share one handler, which validates the form and adds the request.
 * The answer comes back as a state: it opens the password page or the verification page, or shows
 * a warning and leaves the user here.
 */
#include "features/auth/presentation/pages/accept_invite_page.h"

#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QTimer>

namespace auth {

AcceptInvitePage::AcceptInvitePage(
    const AuthPageServices &services, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_email(editor(QStringLiteral("invitationEmail")))
{
    setObjectName(QStringLiteral("acceptInvitePage"));
    connect(m_email, &QLineEdit::returnPressed, this, &AcceptInvitePage::handleContinue);
    // Comes after m_email is set, because buildShell() puts that editor into the form.
    start();
    QPointer<AcceptInvitePage> self(this);
    // Waits for the event loop, so the reset is added after the page is constructed; with the page
    // as context, the timer does nothing once the page is gone.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->bloc().add(ResetAuthState {});
    });
}

AuthShell *AcceptInvitePage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();
    core::CraftedTextFormField *email = nullptr;
    // The returned widget is the labelled field for the layout, while the input itself comes back
    // through the last argument, for the form to validate.
    QWidget *emailField = field(
        m_email, emailSetup(QStringLiteral("emailIsRequired"), QStringLiteral("enterValidEmail")), &email);
    m_form->add(email);
    m_continue = authPrimaryButton(th, text(QStringLiteral("proceed")), AuthIcon::arrowForward);
    m_continue->setObjectName(QStringLiteral("checkInvitationButton"));
    connect(m_continue, &QAbstractButton::clicked, this, &AcceptInvitePage::handleContinue);

    AuthShellOptions options;
    options.artwork = new AuthArtwork(
        AuthIcon::mail, 120, 32, th.scheme.surfaceContainerHigh, th.scheme.onSurfaceVariant);
    options.title = text(QStringLiteral("acceptYourInvitation"));
    options.subtitle = text(QStringLiteral("pleaseEnterInvitationEmail"));
    options.children
        = {new AuthSectionCard(th, AuthIcon::markEmailUnread, text(QStringLiteral("invitationEmailTitle")),
            text(QStringLiteral("invitationEmailSubtitle")), emailField)};
    options.footer = {m_continue};
    options.sectionSpacing = 12;
    options.showBackButton = true;
    return new AuthShell(options, th, host());
}

void AcceptInvitePage::applyBusy(const AuthState &state)
{
    // No button exists before the first build, and the guarded pointer is null once a button has
    // been deleted.
    if (!m_continue)
        return;
    const bool busy = isLoadingState(state);
    m_continue->setLoading(busy);
    m_continue->setLabel(text(busy ? QStringLiteral("checkingInvitation") : QStringLiteral("proceed")));
}

void AcceptInvitePage::handleContinue()
{
    // Return still arrives while the button shows loading, so the state is tested here, before
    // validation.
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    bloc().add(CheckInviteStatusRequested {m_email->text().trimmed()});
}

void AcceptInvitePage::onAuthState(const AuthState &state)
{
    if (const auto *password = std::get_if<InviteStatusSuccessNeedsPassword>(&state)) {
        successToast(password->message);
        context().push(QStringLiteral("/create-password"), QVariant::fromValue(password->user));
    } else if (const auto *verify = std::get_if<InviteStatusSuccessNeedsVerification>(&state)) {
        successToast(verify->message);
        // No name is passed on from this state, so the translated "there" fills the first name.
        context().push(QStringLiteral("/email-verification"),
            QVariantMap {{QStringLiteral("email"), verify->email},
                {QStringLiteral("firstName"), text(QStringLiteral("there"))}});
    } else if (const auto *failure = std::get_if<InviteStatusFailure>(&state)) {
        warningToast(failure->message);
    } else if (const auto *failure = std::get_if<InviteStatusCheckFailure>(&state)) {
        warningToast(failure->message);
    }
}

} // namespace auth
