#pragma once

#include "features/auth/presentation/pages/auth_page.h"

namespace auth {

// "/blocked": the account was suspended; the reason, support's addresses and the way out.
class BlockedUserScreen final : public AuthPage {
    Q_OBJECT
public:
    static inline const QString defaultMessage = QStringLiteral("Your account has been suspended.");

    BlockedUserScreen(const AuthPageServices &services, QString message, const routing::PageContext &context,
        QWidget *parent = nullptr);
    const QString &message() const { return m_message; }

protected:
    AuthShell *buildShell() override;

private:
    void showContactDialog();

    QString m_message;
};

} // namespace auth
