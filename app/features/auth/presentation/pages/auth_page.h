#pragma once

#include "config/router/page_context.h"
#include "features/auth/presentation/controllers/auth_state.h"
#include "features/auth/presentation/pages/auth_page_services.h"
#include "features/auth/presentation/widgets/auth_shell.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace core {
class CraftedForm;
class CraftedTextFormField;
class TileActionButton;
} // namespace core

namespace auth {

class AuthBloc;

// The common ground of the account pages: the page is one AuthShell, built again from the page's
// own values (its typed texts live in editors the page keeps) whenever the theme or the language
// changes or the page's layout does; busy states only switch the buttons.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    AuthPage(const AuthPageServices &services, const routing::PageContext &context, QWidget *parent);

    AuthShell *shell() const { return m_shell; }
    AuthBloc &bloc() const { return *m_services.bloc; }

protected:
    // Makes the shell of the current values.
    virtual AuthShell *buildShell() = 0;
    // Called after every build and every state of the sign-in controller.
    virtual void applyBusy(const AuthState &state) { Q_UNUSED(state); }
    // A state that arrived after the page opened (not the one it opened on).
    virtual void onAuthState(const AuthState &state) { Q_UNUSED(state); }

    // Builds now and after every change of theme or language, and follows the controller.
    void start();
    void rebuild();

    QString text(const QString &key, const QStringList &args = {}) const { return m_context.text(key, args); }
    const Theme &theme() const { return m_context.theme(); }
    const routing::PageContext &context() const { return m_context; }
    const AuthPageServices &services() const { return m_services; }
    AuthShellHost host();
    void successToast(const QString &message);
    void errorToast(const QString &message);
    void warningToast(const QString &message);

    // An editor the page keeps across builds.
    QLineEdit *editor(const QString &name, bool password = false);
    struct FieldSetup {
        QString label;
        QString hint;
        char32_t icon = 0;
        bool password = false;
        std::function<std::optional<QString>(const QString &)> validator;
        // Characters other than these are dropped as they are typed or pasted; empty keeps all.
        QString allowedCharacter;
        std::optional<int> maxLength;
        // A leading control in place of the icon; the field takes it.
        QWidget *prefix = nullptr;
    };
    // The form of a new build; the one of the build before goes with it.
    core::CraftedForm *newForm();
    // Whether the page is the one shown on top (a page pushed over it takes the controller's states).
    bool isTopPage() const;
    // The agreement line with its two links, each pushed over the page.
    QWidget *agreement();
    // The e-mail field of a form, with the texts of its two messages.
    FieldSetup emailSetup(const QString &requiredKey, const QString &invalidKey) const;
    // A labelled field on a kept editor.
    QWidget *field(QLineEdit *editor, const FieldSetup &setup, core::CraftedTextFormField **made = nullptr);

private:
    AuthPageServices m_services;
    routing::PageContext m_context;
    QVBoxLayout *m_layout;
    QPointer<AuthShell> m_shell;
    QPointer<core::CraftedForm> m_form;
    QWidget *m_keep;
};

// The one e-mail rule of the account forms (sign-in's and sign-up's): something, "@", something, a
// dot and something, on the trimmed text. It lets "name+tag@example.com" through everywhere.
bool isAccountEmail(const QString &text);

} // namespace auth
