/*
 * Takes a new password twice and sends it either as a password reset or as the first password of
 * an invited user, depending on m_kind. The kind selects the texts, the event that submit() sends
 * and the states that onAuthState() reacts to, so a change to one flow has to be followed through
 * all three. A reset ends at the login page, whereas an invitation ends in a signed-in session. If
 * the invited user's details are unavailable, a different shell without a form takes the place of
 * the inputs.
 */
#include "features/auth/presentation/pages/new_password_page.h"

#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"

#include <QTimer>
#include <QVBoxLayout>

namespace auth {

NewPasswordPage::NewPasswordPage(const AuthPageServices &services, Kind kind, QString email,
    std::optional<core::User> invited, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_kind(kind), m_email(std::move(email)),
      m_invited(std::move(invited)), m_new(editor(QStringLiteral("newPassword"), true)),
      m_confirm(editor(QStringLiteral("confirmNewPassword"), true))
{
    setObjectName(
        kind == Kind::reset ? QStringLiteral("resetPasswordPage") : QStringLiteral("createPasswordPage"));
    // Return in the first field moves on to the confirmation, and Return there submits, so the
    // keyboard path passes through the same checks as the button.
    connect(m_new, &QLineEdit::returnPressed, this, [this] { m_confirm->setFocus(); });
    connect(m_confirm, &QLineEdit::returnPressed, this, &NewPasswordPage::submit);
    // Reset before start(), so that a success or failure left over from the previous step is not
    // taken for an answer to this page.
    bloc().add(ResetAuthState {});
    start();
    if (showsUnavailable()) {
        QPointer<NewPasswordPage> self(this);
        // The toast waits until the constructor has returned and the event loop runs again; the
        // QPointer covers a page that is destroyed before then.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showMissingUserError();
        });
    }
}

// Called by the constructor's timer and by submit(). The flag lets the message through once for
// the life of the page, so later calls are silent.
void NewPasswordPage::showMissingUserError()
{
    if (m_missingShown)
        return;
    m_missingShown = true;
    errorToast(text(QStringLiteral("invitedUserMissing")));
}

// Offers two ways out, restarting the invitation or returning to the login, and has no inputs. It
// does not create m_form, so submit() stops at its null check if no other shell was built before.
AuthShell *NewPasswordPage::buildUnavailable()
{
    const Theme &th = theme();
    auto *note = new QLabel(text(QStringLiteral("passwordNeedsVerifiedInvitation")));
    note->setWordWrap(true);
    note->setFont(th.text.bodyMedium.font());
    const AuthSectionCard::Colors colors = AuthSectionCard::errorColors(th);
    auto *card = new AuthSectionCard(th, AuthIcon::error, text(QStringLiteral("missingAccountInformation")),
        text(QStringLiteral("openLatestInvitation")), note, colors);
    auto *restart = authPrimaryButton(th, text(QStringLiteral("restartInvitation")), AuthIcon::refresh);
    restart->setObjectName(QStringLiteral("restartInvitationButton"));
    connect(restart, &QAbstractButton::clicked, this, [this] {
        // Cleared before leaving so that the invitation page does not start from the state this
        // attempt ended in.
        bloc().add(ResetAuthState {});
        context().go(QStringLiteral("/accept-invite"));
    });
    auto *back = authLinkButton(th, text(QStringLiteral("backToLogin")));
    connect(back, &QPushButton::clicked, this, [this] { context().go(QStringLiteral("/login")); });
    AuthShellOptions options;
    options.artwork
        = new AuthArtwork(AuthIcon::linkOff, 108, 28, th.scheme.errorContainer, th.scheme.onErrorContainer);
    options.title = text(QStringLiteral("invitationUnavailable"));
    options.subtitle = text(QStringLiteral("invitationDetailsNotLoaded"));
    options.children = {card};
    options.childSpacing = 8;
    options.footer = {restart, back};
    options.sectionSpacing = 12;
    return new AuthShell(options, th, host());
}

AuthShell *NewPasswordPage::buildShell()
{
    // This must stay ahead of the rest: the invitation branch further down dereferences m_invited
    // and relies on a missing user having been turned away here.
    if (showsUnavailable())
        return buildUnavailable();
    const Theme &th = theme();
    m_form = newForm();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    core::CraftedTextFormField *first = nullptr, *second = nullptr;
    column->addWidget(field(m_new,
        {text(QStringLiteral("newPassword")), text(QStringLiteral("enterAtLeast6Characters")), AuthIcon::lock,
            true,
            [this](const QString &value) -> std::optional<QString> {
                // One rule covers the empty field too: length 0 is below 6 and gets the same
                // message as "abcde".
                if (value.size() < 6)
                    return text(QStringLiteral("passwordMinLength"));
                return std::nullopt;
            }},
        &first));
    column->addWidget(field(m_confirm,
        {text(QStringLiteral("confirmNewPassword")), text(QStringLiteral("reEnterNewPassword")),
            AuthIcon::lock, true,
            [this](const QString &value) -> std::optional<QString> {
                // Tested first so that a blank confirmation asks for input instead of being
                // reported as a mismatch.
                if (value.isEmpty())
                    return text(QStringLiteral("pleaseConfirmYourPassword"));
                // Compares with the editor's text at the moment of validation, so a first password
                // changed afterwards is noticed: "secret1" confirmed as "secret2" is refused.
                if (value != m_new->text())
                    return text(QStringLiteral("passwordsDoNotMatch"));
                return std::nullopt;
            }},
        &second));
    m_form->add(first);
    m_form->add(second);

    const bool reset = m_kind == Kind::reset;
    m_submit = authPrimaryButton(th,
        text(reset ? QStringLiteral("resetPasswordButton") : QStringLiteral("setPasswordAndContinue")),
        reset ? AuthIcon::lockReset : AuthIcon::lock);
    m_submit->setObjectName(QStringLiteral("newPasswordSubmit"));
    connect(m_submit, &QAbstractButton::clicked, this, &NewPasswordPage::submit);

    AuthShellOptions options;
    options.artwork = new AuthArtwork(
        AuthIcon::password, 120, 32, th.scheme.surfaceContainerHigh, th.scheme.onSurfaceVariant);
    if (reset) {
        options.title = text(QStringLiteral("createNewPassword"));
        options.subtitle = text(QStringLiteral("createSecurePasswordFor"), {m_email});
        options.children = {new AuthSectionCard(th, AuthIcon::password,
            text(QStringLiteral("newPasswordTitle")), text(QStringLiteral("newPasswordSubtitle")), content)};
    } else {
        // A name made of spaces trims to nothing and is replaced by the neutral greeting word; a
        // missing e-mail becomes an empty string in the subtitle.
        const QString first = m_invited->firstName.trimmed();
        options.title = text(QStringLiteral("createYourPassword"));
        options.subtitle = text(QStringLiteral("welcomeSecureInvitedAccount"),
            {first.isEmpty() ? text(QStringLiteral("there")) : first, m_invited->email.value_or(QString())});
        options.children = {new AuthSectionCard(th, AuthIcon::admin, text(QStringLiteral("accountSecurity")),
            text(QStringLiteral("createPasswordSubtitle")), content)};
    }
    options.footer = {m_submit};
    options.sectionSpacing = 12;
    options.showBackButton = true;
    return new AuthShell(options, th, host());
}

// The button is null while the unavailable shell is shown, hence the early return. The two idle
// labels repeat those in buildShell() and have to be changed together with them, or the button
// would change its text after the first state update.
void NewPasswordPage::applyBusy(const AuthState &state)
{
    if (!m_submit)
        return;
    const bool busy = isLoadingState(state);
    m_submit->setLoading(busy);
    const bool reset = m_kind == Kind::reset;
    m_submit->setLabel(text(busy
            ? (reset ? QStringLiteral("resettingPassword") : QStringLiteral("creatingPassword"))
            : (reset ? QStringLiteral("resetPasswordButton") : QStringLiteral("setPasswordAndContinue"))));
}

// Shared by the button and the Return key, so it checks for a running request itself. A reset uses
// the e-mail given to the constructor. An invitation needs a user with an e-mail that is not
// blank; otherwise no event is sent and the missing-user message is requested.
void NewPasswordPage::submit()
{
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    if (m_kind == Kind::reset) {
        bloc().add(ResetPasswordRequested {m_email, m_new->text()});
        return;
    }
    // Only for the account whose e-mail the code verified, as the verification handed it over.
    if (m_invited && m_invited->email && !m_invited->email->trimmed().isEmpty())
        bloc().add(SetPasswordForInvitedUser {m_invited->userId, *m_invited->email, m_new->text()});
    else
        showMissingUserError();
}

void NewPasswordPage::onAuthState(const AuthState &state)
{
    // The reset flow returns before the code for invitations, so an AuthSuccess arriving here does
    // not start a session handoff. A completed reset leads to the login page, where the new
    // password has to be entered.
    if (m_kind == Kind::reset) {
        if (std::holds_alternative<AuthPasswordResetVerified>(state)) {
            successToast(text(QStringLiteral("passwordResetSuccessful")));
            context().go(QStringLiteral("/login"));
        } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
            errorToast(failure->message);
        }
        return;
    }
    if (std::holds_alternative<AuthSuccess>(state)) {
        successToast(text(QStringLiteral("passwordSetWelcome")));
        // Copied so that the callback holds the context by value and can still go to the home page
        // if this page has been destroyed by then.
        routing::PageContext ctx = context();
        (void)finishAuthenticatedHandoff(services(), std::get<AuthSuccess>(state), QPointer<QWidget>(this),
            [ctx] { ctx.go(QStringLiteral("/home")); });
    } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
        errorToast(failure->message);
    }
}

} // namespace auth
