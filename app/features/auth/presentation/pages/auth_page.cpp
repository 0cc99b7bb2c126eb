/*
 * Gives the account pages their shared build cycle, toasts and form fields. A derived page calls
 * start() from its constructor; from then on rebuild() replaces the shell, and controller states
 * reach applyBusy() and, for the top page, onAuthState(). Text editors are found by name and
 * reused, so what the user typed outlives the shell around it. Fields, form and validators are
 * made anew in every build.
 */
#include "features/auth/presentation/pages/auth_page.h"

#include "config/router/page_subscription.h"
#include "config/router/router.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QRegularExpression>
#include <QVBoxLayout>

namespace auth {

bool isAccountEmail(const QString &text)
{
    static const QRegularExpression rule(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    return rule.match(text.trimmed()).hasMatch();
}

AuthPage::AuthPage(const AuthPageServices &services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(services), m_context(context), m_layout(new QVBoxLayout(this)),
      m_keep(new QWidget(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_keep->hide();
}

// Left to the derived constructor, because buildShell() is pure virtual and cannot be reached from
// this class's own.
void AuthPage::start()
{
    m_context.onAppearanceChanged(this, [this] { rebuild(); });
    routing::subscribe(this, bloc(), [this](const AuthState &state) { applyBusy(state); });
    // Covered pages still get applyBusy(), but must not act on a state, or two pages would answer
    // it with toasts and navigation.
    connect(&bloc(), &core::ControllerBase::stateChanged, this, [this] {
        if (isTopPage())
            onAuthState(bloc().state());
    });
}

bool AuthPage::isTopPage() const
{
    // The router's page may also be a wrapper around this one, hence the ancestor test.
    const QWidget *top = m_context.router().currentPage();
    // A page the router does not show stands alone.
    return !top || top == this || top->isAncestorOf(this);
}

core::CraftedForm *AuthPage::newForm()
{
    // The form belongs to the page and not to the shell, so it would pile up with every build.
    // Pointers to the former form are invalid from here on.
    delete m_form;
    m_form = new core::CraftedForm(this);
    return m_form;
}

void AuthPage::rebuild()
{
    AuthShell *old = m_shell;
    if (old) {
        // The kept editors come back first, so the old fields cannot take them along when they go.
        for (core::CraftedTextFormField *field : old->findChildren<core::CraftedTextFormField *>())
            field->setController(nullptr);
    }
    m_shell = buildShell();
    m_shell->setParent(this);
    if (old) {
        m_layout->replaceWidget(old, m_shell);
        // Later: the rebuild may run inside a signal of one of its controls.
        old->hide();
        old->deleteLater();
    } else {
        m_layout->addWidget(m_shell);
    }
    m_shell->show();
    // The new buttons know nothing of a running request, so a theme change in the middle of one
    // has to apply the state again.
    applyBusy(bloc().state());
}

AuthShellHost AuthPage::host()
{
    AuthShellHost host;
    // Captured as a plain pointer, so the router must outlive the shell.
    routing::Router *router = &m_context.router();
    host.canPop = [router] { return router->canPop(); };
    host.pop = [router] { router->pop(); };
    routing::PageContext context = m_context;
    host.preferenceControls = new AuthPreferenceControls(
        theme(), m_services.preferences, [context](const QString &key) { return context.text(key); });
    return host;
}

void AuthPage::successToast(const QString &message)
{
    m_context.showToast(this, message);
}

void AuthPage::errorToast(const QString &message)
{
    core::ToastOptions options;
    options.isError = true;
    m_context.showToast(this, message, options);
}

void AuthPage::warningToast(const QString &message)
{
    core::ToastOptions options;
    options.isWarning = true;
    m_context.showToast(this, message, options);
}

QLineEdit *AuthPage::editor(const QString &name, bool password)
{
    // An editor sits either directly in the keeper or inside a field of the shell, and both places
    // are searched before a new one is made. Names must therefore be unique within a page, and the
    // password flag counts only at creation.
    if (auto *found = m_keep->findChild<QLineEdit *>(name, Qt::FindDirectChildrenOnly))
        return found;
    for (QLineEdit *edit : findChildren<QLineEdit *>(name))
        if (edit->property("authKept").toBool())
            return edit;
    // The form field that takes this editor gives it its accessible name (label, caption or hint).
    auto *edit = new QLineEdit(m_keep);
    edit->setObjectName(name);
    edit->setProperty("authKept", true);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QWidget *AuthPage::agreement()
{
    routing::PageContext ctx = m_context;
    return new AgreementSplitPlaceholders(theme(),
        text(QStringLiteral("byLoggingInOrRegisteringYouAgreeToOur")),
        {{QStringLiteral("privacyPolicy"), text(QStringLiteral("privacyPolicy"))},
            {QStringLiteral("termsOfService"), text(QStringLiteral("termsOfService"))}},
        {{QStringLiteral("privacyPolicy"), [ctx] { ctx.push(QStringLiteral("/privacy-policy")); }},
            {QStringLiteral("termsOfService"), [ctx] { ctx.push(QStringLiteral("/terms-service")); }}});
}

// Blank text gets the first message and "abc" the second. Both are translated now and copied into
// the validator, so a new language reaches them through the next build.
AuthPage::FieldSetup AuthPage::emailSetup(const QString &requiredKey, const QString &invalidKey) const
{
    const QString required = text(requiredKey);
    const QString invalid = text(invalidKey);
    return {text(QStringLiteral("email")), text(QStringLiteral("enterEmail")), AuthIcon::mail, false,
        [required, invalid](const QString &value) -> std::optional<QString> {
            if (value.trimmed().isEmpty())
                return required;
            if (!isAccountEmail(value))
                return invalid;
            return std::nullopt;
        }};
}

QWidget *AuthPage::field(QLineEdit *editor, const FieldSetup &setup, core::CraftedTextFormField **made)
{
    core::CraftedTextFormField::Options options;
    options.hintText = setup.hint;
    options.prefixIcon = setup.prefix ? 0 : setup.icon;
    options.prefix = setup.prefix;
    options.revealButton = setup.password;
    options.validator = setup.validator;
    if (setup.maxLength)
        editor->setMaxLength(*setup.maxLength);
    // The editor survives rebuilds, so the mark keeps the filter from being connected again each
    // time.
    if (!setup.allowedCharacter.isEmpty() && !editor->property("authFiltered").toBool()) {
        editor->setProperty("authFiltered", true);
        const QRegularExpression allowed(QStringLiteral("^(?:%1)$").arg(setup.allowedCharacter));
        // With "[0-9]" allowed, a pasted "1a2" becomes "12". textEdited is not emitted for
        // setText(), so the correction does not call this handler again.
        connect(editor, &QLineEdit::textEdited, editor, [editor, allowed](const QString &typed) {
            QString kept;
            int cursor = editor->cursorPosition();
            for (qsizetype i = 0; i < typed.size(); ++i) {
                if (allowed.match(typed.mid(i, 1)).hasMatch())
                    kept += typed.at(i);
                else if (i < cursor)
                    --cursor;
            }
            if (kept != typed) {
                editor->setText(kept);
                editor->setCursorPosition(std::max(0, cursor));
            }
        });
    }
    auto *input = new core::CraftedTextFormField(options, editor);
    input->setObjectName(editor->objectName() + QStringLiteral("Field"));
    // The field names its editor from the label, caption or hint; the label holds where none did.
    if (editor->accessibleName().isEmpty())
        editor->setAccessibleName(setup.label);
    if (made)
        *made = input;
    return new core::CraftedLabel(setup.label, input);
}

} // namespace auth
