/*
 * Turns the sign-in controller's states into two dialogs: one with a spinner while a sign-out
 * runs, and one that tells of an expired session. Every state change goes through onState, which
 * first brings the progress dialog in line and then looks for an expiry. The dialogs are held by
 * guarded pointers, so one that has been deleted reads as null. The host's view and location may
 * be empty functions, but text must be set.
 */
#include "features/auth/presentation/widgets/session_timeout_listener.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/small_controls.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/widgets/auth_controls.h"
#include "i18n/refusal_texts.h"

#include <QHBoxLayout>

namespace auth {

SessionTimeoutListener::SessionTimeoutListener(AuthBloc &bloc, Host host, QObject *parent)
    : QObject(parent), m_bloc(&bloc), m_host(std::move(host))
{
    connect(&bloc, &core::ControllerBase::stateChanged, this, [this] {
        if (m_bloc)
            onState(m_bloc->state());
    });
}

// The words are matched anywhere in the text and with their case. Length comes second: 200
// characters pass unchanged, 201 give the fixed sentence.
QString SessionTimeoutListener::shownMessage(const QString &message)
{
    static const QStringList technical {QStringLiteral("Exception"), QStringLiteral("host lookup"),
        QStringLiteral("SocketException"), QStringLiteral("NetworkFailure"),
        QStringLiteral("HandshakeException")};
    for (const QString &word : technical)
        if (message.contains(word))
            return QStringLiteral("Your session has expired. Please log in again.");
    if (message.size() > 200)
        return QStringLiteral("Your session has expired. Please log in again.");
    return message;
}

void SessionTimeoutListener::onState(const AuthState &state)
{
    const bool loggingOut = std::holds_alternative<AuthLoggingOut>(state);
    // A repeated logging-out state opens no second dialog. When there is no view nothing is
    // stored, so the next such state tries again.
    if (loggingOut && !m_signingOut) {
        if (QWidget *view = m_host.view ? m_host.view() : nullptr) {
            core::CraftedDialogOptions options;
            options.title = m_host.text(QStringLiteral("signingOut"));
            options.icon = 0xe9ba;
            options.maxWidth = 520;
            options.showActions = false;
            options.deduplicate = false;
            auto *content = new QWidget;
            auto *row = new QHBoxLayout(content);
            row->setContentsMargins(12, 12, 12, 12);
            row->addStretch();
            row->addWidget(new core::LoadingSpinner(28));
            row->addStretch();
            options.content = content;
            m_signingOut = new core::CraftedDialog(options);
            m_signingOut->setObjectName(QStringLiteral("logout-progress"));
            core::CraftedDialog::open(m_signingOut, view, false);
        }
    } else if (!loggingOut && m_signingOut) {
        m_signingOut->dismiss();
        // Cleared at once, so a later sign-out opens a dialog of its own even if this one is not
        // yet deleted.
        m_signingOut = nullptr;
    }
    if (const auto *expired = std::get_if<AuthSessionExpired>(&state))
        showExpired(expired->message);
}

void SessionTimeoutListener::showExpired(const QString &message)
{
    // The login and splash pages show no expiry dialog. The comparison is exact, so a location
    // with anything after the path does not match.
    const QString location = m_host.location ? m_host.location() : QString();
    if (location == QStringLiteral("/login") || location == QStringLiteral("/splash"))
        return;
    QWidget *view = m_host.view ? m_host.view() : nullptr;
    if (!view)
        return;
    core::CraftedDialogOptions options;
    options.title = m_host.text(QStringLiteral("sessionExpired"));
    options.message = RefusalTexts::shown(shownMessage(message));
    options.icon = AuthIcon::timerOff;
    options.accentColor = 0xFFFFAB40;
    options.maxWidth = 520;
    options.deduplicate = true;
    // The button's callback holds a guarded pointer, because the dialog may still be open when the
    // controller is gone.
    QPointer<AuthBloc> bloc = m_bloc;
    options.actions = QList<core::DialogAction> {{m_host.text(QStringLiteral("ok")), 0,
        [bloc] {
            if (bloc)
                bloc->add(LogoutRequested {});
        },
        true}};
    m_expiry = new core::CraftedDialog(options);
    m_expiry->setObjectName(QStringLiteral("session-expired"));
    core::CraftedDialog::open(m_expiry, view, false);
}

} // namespace auth
