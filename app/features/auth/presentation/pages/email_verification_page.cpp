/*
 * Takes the six-digit code, sends it to the controller and moves on according to the state that
 * comes back. Typing the sixth digit, pressing Enter and clicking the button all end in
 * verifyCode, which adds one event for an account and another for a password recovery. Asking for
 * a new code runs beside this: m_resending marks a request under way, and m_countdown blocks the
 * next one after a success. Both live in the page rather than in the widgets, and applyResendRow
 * must follow a change to either so that the row shows it.
 */
#include "features/auth/presentation/pages/email_verification_page.h"

#include "config/router/router.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

EmailVerificationPage::EmailVerificationPage(const AuthPageServices &services,
    EmailVerificationArguments arguments, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_arguments(std::move(arguments)),
      m_code(editor(QStringLiteral("otpCode")))
{
    setObjectName(QStringLiteral("emailVerificationPage"));
    // textEdited reports the user's own edits and not setText(), so a code set by the program does
    // not submit itself.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString &value) {
        if (value.size() == 6)
            verifyCode();
    });
    connect(m_code, &QLineEdit::returnPressed, this, &EmailVerificationPage::verifyCode);
    start();
}

AuthShell *EmailVerificationPage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // field() hands the form field back through this pointer, and it must be added to m_form,
    // because verifyCode relies on the form to refuse an incomplete code.
    core::CraftedTextFormField *code = nullptr;
    column->addWidget(field(m_code,
        {text(QStringLiteral("verificationCodeLabel")), text(QStringLiteral("enterSixDigitCode")),
            AuthIcon::markEmailRead, false,
            [this](const QString &value) -> std::optional<QString> {
                if (value.size() != 6)
                    return text(QStringLiteral("enterCompleteSixDigitCode"));
                return std::nullopt;
            },
            QStringLiteral("[0-9]"), 6},
        &code));
    m_form->add(code);
    auto *info = new QLabel(text(QStringLiteral("spamFolderInfo")));
    info->setObjectName(QStringLiteral("spamFolderInfo"));
    info->setWordWrap(true);
    info->setFont(th.text.bodySmall.font());
    column->addWidget(info);
    auto *card = new AuthSectionCard(th, AuthIcon::verifiedUser,
        text(m_arguments.isPasswordReset ? QStringLiteral("verifyPasswordRecovery")
                                         : QStringLiteral("verifyYourEmail")),
        text(QStringLiteral("enterSixDigitCodeSentTo"), {m_arguments.email}), content);

    m_verify = authPrimaryButton(th, text(QStringLiteral("verifyEmail")), AuthIcon::verified);
    m_verify->setObjectName(QStringLiteral("verifyEmailButton"));
    connect(m_verify, &QAbstractButton::clicked, this, &EmailVerificationPage::verifyCode);

    // The label stays empty here; applyResendRow fills it once both widgets of the row exist.
    auto *resendLine = new QWidget;
    auto *row = new QHBoxLayout(resendLine);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(4);
    row->addStretch();
    m_resendText = new QLabel;
    m_resendText->setObjectName(QStringLiteral("resendText"));
    m_resendText->setFont(th.text.bodyMedium.font());
    row->addWidget(m_resendText);
    m_resend = authLinkButton(th, text(QStringLiteral("resend")));
    m_resend->setObjectName(QStringLiteral("resendButton"));
    connect(m_resend, &QPushButton::clicked, this, &EmailVerificationPage::resendCode);
    row->addWidget(m_resend);
    row->addStretch();

    AuthShellOptions options;
    options.artwork = new AuthArtwork(
        AuthIcon::mail, 120, 32, th.scheme.surfaceContainerHigh, th.scheme.onSurfaceVariant);
    options.title = text(QStringLiteral("checkYourEmail"));
    options.subtitle = text(QStringLiteral("verificationCodeInstruction"))
                           .replace(QStringLiteral("{firstName}"), m_arguments.firstName)
                           .replace(QStringLiteral("{email}"), m_arguments.email);
    options.children = {card};
    options.footer = {m_verify, resendLine};
    options.sectionSpacing = 12;
    options.maxContentWidth = 600;
    options.contentAlignment = Qt::AlignBottom;
    options.showBackButton = true;
    auto *made = new AuthShell(options, th, host());
    // A shell built while the countdown runs shows the remaining seconds at once, without waiting
    // for the next tick.
    applyResendRow();
    return made;
}

// The loading state does not tell which request is running, so m_resending does. During a resend
// the verify button is disabled but keeps its plain label and shows no progress; during a
// verification it also shows progress and the verifying label.
void EmailVerificationPage::applyBusy(const AuthState &state)
{
    if (m_verify) {
        const bool busy = isLoadingState(state);
        m_verify->setLoading(busy && !m_resending);
        m_verify->setDisabled(busy);
        m_verify->setLabel(
            text(busy && !m_resending ? QStringLiteral("verifyingCode") : QStringLiteral("verifyEmail")));
    }
}

// The link is hidden while seconds remain and disabled while a request runs. With m_countdown at
// 42 the row shows the waiting text with 42 and no link; at 0 it shows the question with the link.
void EmailVerificationPage::applyResendRow()
{
    if (!m_resendText || !m_resend)
        return;
    m_resendText->setText(m_countdown > 0
            ? text(QStringLiteral("resendAvailableIn"), {QString::number(m_countdown)})
            : text(QStringLiteral("didntReceiveCode")));
    m_resend->setVisible(m_countdown == 0);
    m_resend->setEnabled(!m_resending);
    m_resend->setText(text(m_resending ? QStringLiteral("resending") : QStringLiteral("resend")));
    m_resend->setAccessibleName(m_resend->text());
}

void EmailVerificationPage::verifyCode()
{
    // The sixth digit and a quick Enter can both arrive here. Once the controller reports loading,
    // the second call is dropped and the code is not sent twice.
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    const QString otp = m_code->text().trimmed();
    if (m_arguments.isPasswordReset)
        bloc().add(VerifyPasswordResetOTPRequested {m_arguments.email, otp});
    else
        bloc().add(VerifyEmailOTPRequested {m_arguments.email, otp});
}

void EmailVerificationPage::resendCode()
{
    // The same conditions that hide or disable the link are tested again, so the limit does not
    // depend on the widgets' state.
    if (m_countdown > 0 || m_resending)
        return;
    // Set before the event is added, so that applyBusy already knows the cause when the loading
    // state arrives.
    m_resending = true;
    applyResendRow();
    bloc().add(ResendVerificationCodeRequested {m_arguments.email, m_arguments.isPasswordReset});
}

// Starts the wait from the full 60 seconds, also when an earlier one is still running. The timer
// is made once and reused, which keeps a single timeout connection; a second one would count two
// seconds per tick.
void EmailVerificationPage::startResendCountdown()
{
    if (m_timer)
        m_timer->stop();
    else {
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // From 60, the 59th tick leaves 1 and the 60th takes the other branch, which stops the
            // timer and sets 0. The count therefore never goes below zero, and the link returns
            // exactly at 0.
            if (m_countdown > 1) {
                --m_countdown;
            } else {
                m_timer->stop();
                m_countdown = 0;
            }
            applyResendRow();
        });
    }
    m_resending = false;
    m_countdown = resendWaitSeconds;
    m_timer->start();
    applyResendRow();
}

void EmailVerificationPage::onAuthState(const AuthState &state)
{
    if (const auto *needsPassword = std::get_if<AuthEmailVerifiedNeedsPassword>(&state)) {
        successToast(text(QStringLiteral("verifiedCreatePassword")));
        context().push(QStringLiteral("/create-password"), QVariant::fromValue(needsPassword->user));
    } else if (std::holds_alternative<AuthEmailVerified>(state)) {
        successToast(text(QStringLiteral("emailVerifiedSigningIn")));
        // Without a password from the sign-up, or after a recovery, there is nothing to sign in
        // with, so the user goes to the sign-in page.
        if (!m_arguments.password || m_arguments.isPasswordReset) {
            context().go(QStringLiteral("/login"));
        } else {
            // The password chosen at sign-up signs in once and is not kept.
            const QString password = *std::exchange(m_arguments.password, std::nullopt);
            context().router().forgetExtra(QStringLiteral("password"));
            bloc().add(LoginRequested {m_arguments.email, password, false});
        }
    } else if (const auto *failure = std::get_if<VerificationFailure>(&state)) {
        errorToast(failure->message);
        // Clearing the flag after a failure enables the link again. Left set, it would make
        // resendCode return early on each later click.
        m_resending = false;
        applyResendRow();
    } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
        errorToast(failure->message);
        m_resending = false;
        applyResendRow();
    } else if (const auto *success = std::get_if<AuthSuccess>(&state)) {
        // The handoff waits before it navigates, so the callback owns a copy of the context and
        // does not reach through the page. The page goes along as a QPointer, which turns null if
        // it is destroyed meanwhile.
        routing::PageContext ctx = context();
        (void)finishAuthenticatedHandoff(
            services(), *success, QPointer<QWidget>(this), [ctx] { ctx.go(QStringLiteral("/home")); });
    } else if (std::holds_alternative<AuthActionSuccess>(state)) {
        successToast(text(QStringLiteral("verificationCodeResent")));
        startResendCountdown();
    } else if (const auto *reset = std::get_if<AuthPasswordResetVerified>(&state)) {
        successToast(text(QStringLiteral("verifiedSetNewPassword")));
        routing::PageContext ctx = context();
        // In place of this page: going back from there leads to the page before it.
        ctx.pop();
        ctx.push(QStringLiteral("/reset-password"), QVariantMap {{QStringLiteral("email"), reset->email}});
    }
}

} // namespace auth
