#pragma once

#include "features/auth/presentation/controllers/auth_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "core/kit/crafted_dialog.h"

class QWidget;

namespace auth {

class AuthBloc;

// Over every page: a blocking "Session Expired" dialog when the inactivity limit ended the session
// (its Ok signs out), and a sign-out progress dialog that takes every click while the sign-out runs.
class SessionTimeoutListener final : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The window part the dialogs stand over.
        std::function<QWidget *()> view;
        // The location shown now.
        std::function<QString()> location;
        std::function<QString(const QString &)> text;
    };

    SessionTimeoutListener(AuthBloc &bloc, Host host, QObject *parent = nullptr);

    // The message the dialog shows: technical or over-long texts become the fixed sentence.
    static QString shownMessage(const QString &message);

    core::CraftedDialog *expiryDialog() const { return m_expiry; }
    core::CraftedDialog *signOutDialog() const { return m_signingOut; }

private:
    void onState(const AuthState &state);
    void showExpired(const QString &message);

    QPointer<AuthBloc> m_bloc;
    Host m_host;
    QPointer<core::CraftedDialog> m_expiry;
    QPointer<core::CraftedDialog> m_signingOut;
};

} // namespace auth
