#pragma once

#include "features/auth/presentation/pages/auth_page.h"

#include <QPointer>

namespace core {
class TileActionButton;
}

namespace auth {

class GuestAccountOptionsActions;

// "/guest/account-options": how a guest leaves guest mode: protect the workspace with an account,
// back the records up, sign in to another account, or stay.
class GuestAccountOptionsPage final : public AuthPage {
    Q_OBJECT
public:
    // Wait between the leave dialog closing and what it asked for.
    static constexpr int afterDialogMs = 180;

    GuestAccountOptionsPage(
        const AuthPageServices &services, const routing::PageContext &context, QWidget *parent = nullptr);

    bool isLeaving() const;

protected:
    AuthShell *buildShell() override;

private:
    QWidget *explanation(char32_t icon, const QString &title, const QString &body);
    void requestSignInToAnotherAccount();
    void openBackup();
    void signOutForLogin();

    GuestAccountOptionsActions *m_actions;
};

} // namespace auth
