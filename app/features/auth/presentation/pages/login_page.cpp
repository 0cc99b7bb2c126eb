/*
 * Presents the sign-in form and turns its clicks into events for the auth bloc, whose answers
 * return through applyBusy() and onAuthState(). The two text editors are made once in the
 * constructor and placed again in each shell, so typed text outlives a rebuild, while the buttons
 * and the form object are created anew. Guest sign-in runs in a separate cubit; once its session
 * is ready, the result is handed to the same bloc. Loading in either controller therefore affects
 * the guest button, which is why both paths end in applyGuestBusy().
 */
#include "features/auth/presentation/pages/login_page.h"

#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

// The editors are created in the initializer list so that they exist before start() and before any
// shell is built around them. The cubit is held by reference and must outlive the page.
LoginPage::LoginPage(const AuthPageServices &services, GuestAccountCubit &guest,
    const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_guest(guest), m_email(editor(QStringLiteral("loginEmail"))),
      m_password(editor(QStringLiteral("loginPassword"), true))
{
    setObjectName(QStringLiteral("loginPage"));
    start();
    connect(&m_guest, &core::ControllerBase::stateChanged, this, [this] { onGuestState(m_guest.state()); });
    QPointer<LoginPage> self(this);
    // Runs on the next turn of the event loop, once the constructor has returned. The order
    // matters: the expired session is read and announced first, then reset, and the remembered
    // credentials are requested last so that the reset does not follow their loading.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (std::holds_alternative<AuthSessionExpired>(self->bloc().state())) {
            self->successToast(self->text(QStringLiteral("sessionExpired")));
            self->bloc().add(ResetAuthState {});
        }
        self->bloc().add(LoadRememberedCredentialsRequested {});
    });
}

AuthShell *LoginPage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();

    auto *details = new QWidget;
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // field() hands the form fields back through these pointers; both must be added to m_form
    // below, or handleLogin() would send input that validate() had not checked.
    core::CraftedTextFormField *email = nullptr;
    core::CraftedTextFormField *password = nullptr;
    column->addWidget(field(m_email,
        emailSetup(QStringLiteral("emailRequiredError"), QStringLiteral("emailInvalidError")), &email));
    column->addWidget(field(m_password,
        {text(QStringLiteral("password")), text(QStringLiteral("enterPassword")), AuthIcon::lock, true,
            [this](const QString &value) -> std::optional<QString> {
                // An empty password gets its own message before the length test. With a minimum of
                // 6, "abcde" is refused and "abcdef" passes.
                if (value.isEmpty())
                    return text(QStringLiteral("passwordRequiredError"));
                if (value.size() < 6)
                    return text(QStringLiteral("passwordLengthError"));
                return std::nullopt;
            }},
        &password));
    m_form->add(email);
    m_form->add(password);
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::handleLogin);

    auto *rememberRow = new QHBoxLayout;
    // Takes its tick from m_rememberMe, and the toggle writes back to it, so the choice survives
    // the replacement of this widget in a rebuild.
    auto *remember = new AuthCheckRow(th, text(QStringLiteral("rememberMe")), m_rememberMe);
    remember->setObjectName(QStringLiteral("remember-me"));
    connect(remember, &QCheckBox::toggled, this, [this](bool on) { m_rememberMe = on; });
    rememberRow->addWidget(remember, 1);
    // Whether the link appears is decided when the shell is built, and both fields must hold text.
    // That is why loading and clearing the credentials each end in rebuild(), after the editors
    // have been changed.
    if (!m_email->text().isEmpty() && !m_password->text().isEmpty()) {
        auto *forget = authLinkButton(th, text(QStringLiteral("forget")));
        forget->setObjectName(QStringLiteral("forgetCredentials"));
        connect(forget, &QPushButton::clicked, this, &LoginPage::clearRememberedCredentials);
        rememberRow->addWidget(forget);
    }
    column->addLayout(rememberRow);
    auto *card = new AuthSectionCard(th, AuthIcon::login, text(QStringLiteral("signInDetailsTitle")),
        text(QStringLiteral("signInDetailsSubtitle")), details);

    auto *links = new QWidget;
    auto *linkRow = new QHBoxLayout(links);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(8);
    auto *invite = authLinkButton(th, text(QStringLiteral("acceptInvite")));
    invite->setObjectName(QStringLiteral("acceptInviteLink"));
    connect(
        invite, &QPushButton::clicked, this, [this] { context().push(QStringLiteral("/accept-invite")); });
    auto *forgot = authLinkButton(th, text(QStringLiteral("forgotPassword")));
    forgot->setObjectName(QStringLiteral("forgotPasswordLink"));
    connect(
        forgot, &QPushButton::clicked, this, [this] { context().push(QStringLiteral("/forgot-password")); });
    linkRow->addWidget(invite);
    linkRow->addStretch();
    linkRow->addWidget(forgot);

    // Kept in a QPointer, like the Google and guest widgets below, because applyBusy() uses it
    // outside the build and must see null once an old shell has been deleted.
    m_signIn = authPrimaryButton(th, text(QStringLiteral("signIn")), AuthIcon::login);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    connect(m_signIn, &QAbstractButton::clicked, this, &LoginPage::handleLogin);

    auto *signUpLine = new QWidget;
    auto *signUpRow = new QHBoxLayout(signUpLine);
    signUpRow->setContentsMargins(0, 0, 0, 0);
    signUpRow->setSpacing(4);
    signUpRow->addStretch();
    auto *noAccount = new QLabel(text(QStringLiteral("dontHaveAnAccount")));
    noAccount->setFont(th.text.bodyMedium.font());
    signUpRow->addWidget(noAccount);
    auto *signUp = authLinkButton(th, text(QStringLiteral("signUp")), 700);
    signUp->setObjectName(QStringLiteral("signUpLink"));
    connect(signUp, &QPushButton::clicked, this, [this] { context().push(QStringLiteral("/signup")); });
    signUpRow->addWidget(signUp);
    signUpRow->addStretch();

    m_google = new GoogleAuthButton(
        th, text(QStringLiteral("continueWithGoogle")), text(QStringLiteral("cancel")));
    connect(
        m_google, &GoogleAuthButton::requested, this, [this] { bloc().add(GoogleSignInRequested {false}); });
    connect(m_google, &GoogleAuthButton::cancelled, this, [this] { bloc().add(GoogleSignInCancelled {}); });
    // The space between the Google and guest buttons is a widget of its own, not layout spacing,
    // so that applyBusy() can collapse it without a rebuild.
    m_googleGap = new QWidget;
    m_googleGap->setFixedHeight(8);

    m_guestButton = authOutlinedButton(th, text(QStringLiteral("continueAsGuest")), AuthIcon::person);
    m_guestButton->setObjectName(QStringLiteral("continueAsGuestButton"));
    connect(m_guestButton, &QAbstractButton::clicked, this, [this] { (void)m_guest.continueAsGuest(); });

    QWidget *agreementLine = agreement();

    AuthShellOptions options;
    options.artwork = new AuthArtwork(authSplashPicture(), 100, true, th.scheme.primary);
    options.artworkHeightFactor = 0.7;
    options.title = text(QStringLiteral("welcomeBack"));
    options.subtitle = text(QStringLiteral("signInToContinue"));
    options.children = {card, links};
    options.footer = {m_signIn, signUpLine, new AuthOrDivider(th, text(QStringLiteral("or"))), m_google,
        m_googleGap, m_guestButton, agreementLine};
    options.maxContentWidth = 600;
    options.contentAlignment = Qt::AlignBottom;
    options.showBackButton = true;
    options.scrollToBottomOnShow = true;
    return new AuthShell(options, th, host());
}

// Updates the existing widgets in place, each behind a null check because the shell may not be
// built yet or may have been replaced.
void LoginPage::applyBusy(const AuthState &state)
{
    const bool busy = isLoadingState(state);
    if (m_signIn)
        m_signIn->setLoading(busy);
    if (m_google)
        m_google->setAuthState(state);
    if (m_googleGap) {
        // The gap closes just while a Google sign-in can be cancelled: AuthGoogleLoading with
        // canCancel true gives 0, the same state with canCancel false gives 8, and so does any
        // other state.
        const auto *google = std::get_if<AuthGoogleLoading>(&state);
        m_googleGap->setFixedHeight(google && google->canCancel ? 0 : 8);
    }
    applyGuestBusy();
}

// Combines two controllers: the cubit's own loading gives the spinner and the "starting" label,
// while a loading bloc disables the button so that a guest session is not started during another
// sign-in. It reads both states afresh, so either side may call it at any time.
void LoginPage::applyGuestBusy()
{
    if (!m_guestButton)
        return;
    const bool guestLoading = m_guest.state().status == GuestAccountStatus::loading;
    m_guestButton->setLoading(guestLoading);
    m_guestButton->setDisabled(isLoadingState(bloc().state()));
    m_guestButton->setLabel(
        text(guestLoading ? QStringLiteral("startingGuestMode") : QStringLiteral("continueAsGuest")));
}

void LoginPage::handleLogin()
{
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    bloc().add(LoginRequested {m_email->text().trimmed(), m_password->text(), m_rememberMe});
}

// Asks the bloc to drop the stored credentials and empties the screen at once, without waiting for
// the answer. The toast comes later, when onAuthState() receives the cleared state. The rebuild
// has to follow the clearing, because the "forget" link and the tick are drawn from these values.
void LoginPage::clearRememberedCredentials()
{
    bloc().add(ClearRememberedCredentialsRequested {});
    m_email->clear();
    m_password->clear();
    m_rememberMe = false;
    rebuild();
}

// Handles the outcomes that need a message, a new page or filled fields; states not listed, such
// as loading, fall through without effect here.
void LoginPage::onAuthState(const AuthState &state)
{
    if (const auto *pending = std::get_if<AuthLoginFailurePendingVerification>(&state)) {
        warningToast(text(QStringLiteral("accountNotVerifiedCheckEmail")));
        // The address comes from the state, not from the editor, which may have been edited since
        // the request. The first name is sent empty, so the receiving page cannot count on one.
        context().push(QStringLiteral("/email-verification"),
            QVariantMap {
                {QStringLiteral("email"), pending->email}, {QStringLiteral("firstName"), QString()}});
    } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
        errorToast(failure->message);
    } else if (const auto *success = std::get_if<AuthSuccess>(&state)) {
        // The context is copied into the callback, so going to the home page does not depend on
        // this page still existing. The helper gets the page as a QPointer for the same reason.
        routing::PageContext ctx = context();
        (void)finishAuthenticatedHandoff(
            services(), *success, QPointer<QWidget>(this), [ctx] { ctx.go(QStringLiteral("/home")); });
    } else if (std::holds_alternative<AuthRememberedCredentialsCleared>(state)) {
        successToast(text(QStringLiteral("savedCredentialsForgotten")));
    } else if (const auto *loaded = std::get_if<AuthRememberedCredentialsLoaded>(&state)) {
        // Replaces whatever is in the fields, including text typed before the answer arrived.
        // Setting the flag keeps the tick in line with the stored credentials, so the next login
        // is again sent with remember-me on.
        m_email->setText(loaded->email);
        m_password->setText(loaded->password);
        m_rememberMe = true;
        rebuild();
    }
}

// The button is refreshed first, for every cubit state. A ready session is passed on only if it
// carries a login result, and the bloc then takes over; a failure without a message changes the
// button but shows no toast.
void LoginPage::onGuestState(const GuestAccountState &state)
{
    applyGuestBusy();
    if (state.status == GuestAccountStatus::guestSessionReady && state.loginResult)
        bloc().add(AdoptAuthenticatedSessionRequested {*state.loginResult, true});
    else if (state.status == GuestAccountStatus::failure && state.message)
        errorToast(*state.message);
}

} // namespace auth
