#pragma once

#include "config/router/page_context.h"
#include "features/auth/presentation/controllers/auth_state.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace core {
class CraftedForm;
class CraftedPinCodeField;
class TileActionButton;
} // namespace core

namespace auth {

class AuthBloc;

// The forms of the account security sheets; each closes its sheet on success and keeps what was
// typed on a failure.
class AccountSecurityForm : public QWidget {
    Q_OBJECT
public:
    enum class Kind { changeEmail, emailChangeCode, changePassword };
    AccountSecurityForm(Kind kind, AuthBloc &bloc, const routing::PageContext &context, QString newEmail = {},
        QWidget *parent = nullptr);

    QLineEdit *editor(const QString &name) const;
    core::TileActionButton *submitButton() const { return m_submit; }

signals:
    // The change-e-mail form sent its code to `newEmail`: the code sheet comes next.
    void codeSent(const QString &newEmail);

private:
    // The code's six boxes with their message beneath.
    QWidget *pinField(const QString &name, const QString &labelKey);
    bool validatePin();
    QWidget *field(const QString &name, const QString &labelKey, const QString &hintKey, char32_t icon,
        bool password, std::function<std::optional<QString>(const QString &)> validator);
    void submit();
    void onState(const AuthState &state);
    void close();
    QString text(const QString &key, const QStringList &args = {}) const { return m_context.text(key, args); }
    void toast(const QString &message, bool error);

    Kind m_kind;
    AuthBloc &m_bloc;
    routing::PageContext m_context;
    QString m_newEmail;
    core::CraftedForm *m_form;
    QHash<QString, QLineEdit *> m_editors;
    core::CraftedPinCodeField *m_pin = nullptr; // the code form's boxes
    QLabel *m_pinError = nullptr;
    QStringList m_order;
    core::TileActionButton *m_submit = nullptr;
    bool m_asked = false;
};

// Opens the sheets over the window of `from`.
void showChangeEmailSheet(QWidget *from, AuthBloc &bloc, const routing::PageContext &context);
void showChangePasswordSheet(QWidget *from, AuthBloc &bloc, const routing::PageContext &context);
void showEmailChangeCodeSheet(
    QWidget *from, AuthBloc &bloc, const routing::PageContext &context, const QString &newEmail);

} // namespace auth
