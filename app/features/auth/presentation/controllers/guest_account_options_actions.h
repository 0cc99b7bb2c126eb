#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace auth {

class AuthBloc;

// The guest options page's sign-out for signing in to another account: it sets the page's busy
// flag and signs the guest out with force; while busy it follows the authentication controller,
// and a failed sign-out clears the flag and replaces the page's snack bar with the failure.
class GuestAccountOptionsActions final : public QObject {
    Q_OBJECT

public:
    explicit GuestAccountOptionsActions(AuthBloc &authBloc, QObject *parent = nullptr);

    // Does nothing while a sign-out runs.
    void signOutGuestForLogin();
    // A sign-out for leaving guest mode was sent and has not failed.
    bool isLeaving() const { return m_leaving; }

signals:
    void leavingChanged(bool leaving);
    // The page hides its current snack bar and shows a new one with the message.
    void logoutFailed(const QString &message);

private:
    void onAuthState();
    void setLeaving(bool leaving);

    QPointer<AuthBloc> m_authBloc;
    bool m_leaving = false;
};

} // namespace auth
