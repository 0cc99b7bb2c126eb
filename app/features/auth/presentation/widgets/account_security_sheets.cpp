/*
 * Runs three account changes through one form class shown in a bottom sheet: a new login e-mail,
 * the code that confirms it, and a new password. A show function creates the form for one kind and
 * puts it in a modal. submit() checks the input, sets m_asked and adds the matching event to the
 * bloc; the state subscription then brings the answer to onState(), which shows a toast and, on
 * success, closes the sheet. Changing the e-mail takes two sheets in a row, linked by the codeSent
 * signal.
 */
#include "features/auth/presentation/widgets/account_security_sheets.h"

#include "config/router/page_subscription.h"
#include "core/kit/auth_sheet.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_pin_code_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/details_card.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/auth_page.h"
#include "features/auth/presentation/widgets/auth_controls.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

namespace {

constexpr char32_t alternateEmailIcon = 0xe0e6;
constexpr char32_t pinIcon = 0xf045;

// The strings are keys for text(), not the texts shown. The values are filled in by position, so
// the order of the members has to match the lists in formTexts().
struct FormTexts {
    QString hero, card, button;
    char32_t heroIcon, cardIcon, buttonIcon;
};

FormTexts formTexts(AccountSecurityForm::Kind kind)
{
    switch (kind) {
    case AccountSecurityForm::Kind::changeEmail:
        return {QStringLiteral("updateYourLoginEmail"), QStringLiteral("details"), QStringLiteral("submit"),
            alternateEmailIcon, AuthIcon::mail, AuthIcon::send};
    case AccountSecurityForm::Kind::emailChangeCode:
        return {QStringLiteral("verifyNewEmailInstruction"), QStringLiteral("verifyNewEmail"),
            QStringLiteral("verify"), AuthIcon::markEmailRead, pinIcon, AuthIcon::verified};
    // Leaves the switch so that the return below serves this kind and the function has a result on
    // each path. Without a default label, a compiler can warn when a new kind is not handled.
    case AccountSecurityForm::Kind::changePassword:
        break;
    }
    return {QStringLiteral("updateYourPassword"), QStringLiteral("security"), QStringLiteral("submit"),
        AuthIcon::lockReset, AuthIcon::shield, AuthIcon::lock};
}

// Shared look of the three sheets. The modal adds no padding or scroll area of its own, as the
// form's AuthSheet brings its own margins of 8.
core::CraftedModalOptions sheetOptions(
    const routing::PageContext &context, const QString &titleKey, bool dismissible)
{
    core::CraftedModalOptions options;
    options.title = context.text(titleKey);
    options.titleIcon = core::ModalTitleIcon {AuthIcon::lock, context.theme().scheme.primary, std::nullopt};
    options.wrapContentWithScroll = false;
    options.padding = {};
    options.isDismissible = dismissible;
    return options;
}

} // namespace

// Builds the fields for one kind, then the header, card and button around them, and subscribes to
// the bloc at the end. newEmail matters for emailChangeCode alone, where it is shown in the header
// and sent back with the code. m_form has to exist before the body runs, because field() adds to
// it.
AccountSecurityForm::AccountSecurityForm(
    Kind kind, AuthBloc &bloc, const routing::PageContext &context, QString newEmail, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_bloc(bloc), m_context(context), m_newEmail(std::move(newEmail)),
      m_form(new core::CraftedForm(this))
{
    const Theme &theme = context.theme();
    const FormTexts texts = formTexts(kind);
    QList<QWidget *> fields;
    switch (kind) {
    case Kind::changeEmail: {
        // The messages are looked up once and captured by value, so these validators don't depend
        // on the form object.
        const QString invalid = text(QStringLiteral("enterValidEmail"));
        const QString required = text(QStringLiteral("passwordIsRequired"));
        fields << field(QStringLiteral("newEmail"), QStringLiteral("newEmail"),
            QStringLiteral("enterNewEmail"), AuthIcon::mail, false,
            [invalid](const QString &value) -> std::optional<QString> {
                if (!isAccountEmail(value))
                    return invalid;
                return std::nullopt;
            });
        fields << field(QStringLiteral("currentPassword"), QStringLiteral("currentPassword"),
            QStringLiteral("enterCurrentPassword"), AuthIcon::lock, true,
            [required](const QString &value) -> std::optional<QString> {
                if (value.isEmpty())
                    return required;
                return std::nullopt;
            });
        break;
    }
    case Kind::emailChangeCode:
        fields << pinField(QStringLiteral("emailChangeCode"), QStringLiteral("verificationCodeLabel"));
        break;
    case Kind::changePassword: {
        const QString current = text(QStringLiteral("currentPasswordIsRequired"));
        const QString required = text(QStringLiteral("newPasswordIsRequired"));
        const QString shortText = text(QStringLiteral("passwordMinLength"));
        const QString mismatch = text(QStringLiteral("passwordsDoNotMatch"));
        fields << field(QStringLiteral("currentPassword"), QStringLiteral("currentPassword"),
            QStringLiteral("enterCurrentPassword"), AuthIcon::lock, true,
            [current](const QString &value) -> std::optional<QString> {
                // The current password is only checked for presence. The minimum length applies to
                // the new one, so an existing password of five characters can still be entered and
                // replaced.
                if (value.isEmpty())
                    return current;
                return std::nullopt;
            });
        fields << field(QStringLiteral("newPassword"), QStringLiteral("newPassword"),
            QStringLiteral("enterNewPassword"), AuthIcon::password, true,
            [required, shortText](const QString &value) -> std::optional<QString> {
                if (value.isEmpty())
                    return required;
                // Six is the shortest length accepted: "abcde" gets the length message and
                // "abcdef" passes. An empty value is caught above, so it gets the message that a
                // password is required instead.
                if (value.size() < 6)
                    return shortText;
                return std::nullopt;
            });
        fields << field(QStringLiteral("confirmNewPassword"), QStringLiteral("confirmNewPassword"),
            QStringLiteral("reEnterNewPassword"), AuthIcon::password, true,
            [this, mismatch](const QString &value) -> std::optional<QString> {
                // Looks up the new password at validation time, so a later edit to it is noticed
                // too. An empty confirmation needs no test of its own: it differs from any new
                // password that passes the check above.
                if (value != editor(QStringLiteral("newPassword"))->text())
                    return mismatch;
                return std::nullopt;
            });
        break;
    }
    }
    // Enter moves to the next field, and on the last one submits.
    for (int i = 0; i < m_order.size(); ++i) {
        // m_order holds the names in the order field() or pinField() was called, so that order
        // also decides where Enter goes. For a password change it runs current, new, confirm,
        // submit; with the single code field, i + 1 equals the size at once and Enter submits.
        QLineEdit *edit = editor(m_order[i]);
        if (i + 1 < m_order.size()) {
            QLineEdit *next = editor(m_order[i + 1]);
            connect(edit, &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        } else {
            connect(edit, &QLineEdit::returnPressed, this, &AccountSecurityForm::submit);
        }
    }

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(10);
    for (QWidget *made : fields)
        bodyColumn->addWidget(made);

    LeaseHeroHeader::Options hero;
    hero.icon = texts.heroIcon;
    // The code sheet's text takes the new address as an argument, so the user sees where the code
    // was sent; the other two take none.
    hero.description = kind == Kind::emailChangeCode ? text(texts.hero, {m_newEmail}) : text(texts.hero);
    hero.showTitle = false;
    hero.padding = QMargins(16, 16, 16, 16);
    hero.gradientColors = AppAccentStyle::bannerGradient(theme.scheme);
    hero.watermarkColor = AppAccentStyle::bannerArtwork(theme.scheme);

    core::DetailsCard::Options card;
    card.section.title = text(texts.card);
    card.section.icon = texts.cardIcon;
    card.section.children = {body};
    card.borderRadius = 20;

    core::TileActionButton::Options button;
    button.label = text(texts.button);
    button.icon = texts.buttonIcon;
    button.backgroundColor
        = AppAccentStyle::actionBackground(theme, AppAccentStyle::lightPrimary(theme.scheme));
    button.labelColor = AppAccentStyle::actionForeground(theme, theme.scheme.onSurface);
    button.iconColor = button.labelColor;
    button.loadingColor = button.labelColor;
    button.showBorder = false;
    button.fullWidth = true;
    button.height = 44;
    button.radius = 16;
    button.fontWeight = 700;
    m_submit = new core::TileActionButton(button);
    m_submit->setObjectName(QStringLiteral("accountSecuritySubmit"));
    m_submit->setAccessibleName(button.label);
    connect(m_submit, &QAbstractButton::clicked, this, &AccountSecurityForm::submit);

    core::AuthSheet::Options sheet;
    sheet.heroHeader = new LeaseHeroHeader(hero);
    sheet.children = {new core::DetailsCard(card)};
    sheet.actionPanel = m_submit;
    sheet.padding = QMargins(8, 8, 8, 8);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new core::AuthSheet(sheet));

    // Subscribed last, because the callback uses m_submit and, through onState(), the code field.
    // The button shows loading for any request on the bloc, which matches submit() refusing to
    // start another one, while onState() sorts out whose answer it is.
    routing::subscribe(this, m_bloc, [this](const AuthState &state) {
        m_submit->setLoading(isLoadingState(state));
        onState(state);
    });
}

// Returns null for a name that was not registered. Callers use the result without a check, so they
// may ask only for names created for the form's own kind.
QLineEdit *AccountSecurityForm::editor(const QString &name) const
{
    return m_editors.value(name);
}

// Creates a labelled input and registers it in three places: m_editors for lookup by name, m_order
// for the Enter key, and m_form for validation. The name is also the object name of the line edit,
// while the wrapper gets it with "Field" added, so the two can be told apart.
QWidget *AccountSecurityForm::field(const QString &name, const QString &labelKey, const QString &hintKey,
    char32_t icon, bool password, std::function<std::optional<QString>(const QString &)> validator)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(text(labelKey));
    m_editors.insert(name, edit);
    m_order.append(name);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    core::CraftedTextFormField::Options options;
    options.hintText = text(hintKey);
    options.prefixIcon = icon;
    options.revealButton = password;
    options.validator = std::move(validator);
    auto *input = new core::CraftedTextFormField(options, edit);
    input->setObjectName(name + QStringLiteral("Field"));
    m_form->add(input);
    return new core::CraftedLabel(text(labelKey), input);
}

// Counterpart of field() for the six-character code. The input goes into m_editors and m_order but
// not into m_form, so its check is made by validatePin() and its error is shown in a label of its
// own.
QWidget *AccountSecurityForm::pinField(const QString &name, const QString &labelKey)
{
    m_pin = new core::CraftedPinCodeField(6);
    m_pin->setObjectName(name);
    m_pin->setAccessibleName(text(labelKey));
    m_editors.insert(name, m_pin);
    m_order.append(name);
    // The sixth character sends the code.
    connect(m_pin, &core::CraftedPinCodeField::completed, this, &AccountSecurityForm::submit);
    // textEdited fires on typing but not on setText(), so only the user's own change hides the
    // message. The label is created just below, before any typing can reach this handler.
    connect(m_pin, &QLineEdit::textEdited, this, [this] { m_pinError->hide(); });
    m_pinError = new QLabel;
    m_pinError->setObjectName(name + QStringLiteral("Error"));
    m_pinError->setWordWrap(true);
    m_pinError->setAlignment(Qt::AlignCenter);
    QPalette palette = m_pinError->palette();
    palette.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.error));
    m_pinError->setPalette(palette);
    m_pinError->setFont(m_context.theme().text.bodySmall.font());
    m_pinError->hide();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_pin, 0, Qt::AlignHCenter);
    column->addWidget(m_pinError);
    return new core::CraftedLabel(text(labelKey), box);
}

// Returns true for kinds without a code field, so submit() can call it for each kind. With a
// length of 6, five characters mark the field and show the message; six clear both.
bool AccountSecurityForm::validatePin()
{
    if (!m_pin)
        return true;
    // Only the length is checked here; the backend decides on the code.
    const bool ok = m_pin->text().size() == m_pin->length();
    m_pin->setError(!ok);
    m_pinError->setText(ok ? QString() : text(QStringLiteral("enterValidOtp")));
    m_pinError->setVisible(!ok);
    return ok;
}

// The checks run from left to right and stop at the first that fails. A second trigger while the
// bloc is loading, such as Enter pressed after the sixth character has already sent the code, is
// therefore dropped before anything is validated.
void AccountSecurityForm::submit()
{
    if (isLoadingState(m_bloc.state()) || !m_form->validate() || !validatePin())
        return;
    // Set before the event is added, so that an answer arriving during add() is not taken for
    // someone else's.
    m_asked = true;
    switch (m_kind) {
    case Kind::changeEmail:
        // The address is trimmed, but passwords are sent exactly as typed, here and in the
        // password change below.
        m_bloc.add(ChangeEmailRequested {editor(QStringLiteral("newEmail"))->text().trimmed(),
            editor(QStringLiteral("currentPassword"))->text()});
        break;
    case Kind::emailChangeCode:
        m_bloc.add(VerifyEmailChangeOTPRequested {
            m_newEmail, editor(QStringLiteral("emailChangeCode"))->text().trimmed()});
        break;
    case Kind::changePassword:
        m_bloc.add(ChangePasswordRequested {editor(QStringLiteral("currentPassword"))->text(),
            editor(QStringLiteral("newPassword"))->text()});
        break;
    }
}

void AccountSecurityForm::onState(const AuthState &state)
{
    // The controller serves the whole program: only the answer to this form's own request counts.
    if (!m_asked || isLoadingState(state))
        return;
    // Each kind waits for its own success and failure types, and m_asked is cleared only when one
    // of them arrives. Other states leave the form waiting. After a failure the sheet stays open,
    // and the next submit() sets the flag again.
    switch (m_kind) {
    case Kind::changeEmail:
        if (const auto *sent = std::get_if<AuthEmailChangeOTPSent>(&state)) {
            m_asked = false;
            toast(sent->message, false);
            // Emitted before close(), while the form and its connection still exist. The address
            // comes from the state, so the code sheet verifies the one the code was sent for.
            emit codeSent(sent->newEmail);
            close();
        } else if (const auto *error = std::get_if<AuthInputError>(&state)) {
            m_asked = false;
            toast(error->message, true);
        }
        break;
    case Kind::emailChangeCode:
        if (std::holds_alternative<AuthEmailChangeVerified>(state)) {
            m_asked = false;
            toast(text(QStringLiteral("emailSuccessfullyUpdated")), false);
            close();
        } else if (const auto *error = std::get_if<AuthInputError>(&state)) {
            m_asked = false;
            // Marks the code field without filling the label below it, because the reason is shown
            // in the toast.
            m_pin->setError(true);
            toast(error->message, true);
        }
        break;
    case Kind::changePassword:
        if (std::holds_alternative<AuthPasswordChangeSuccess>(state)) {
            m_asked = false;
            toast(text(QStringLiteral("passwordChangedSuccessfully")), false);
            // Unlike the two e-mail steps, a failed password change is reported as AuthFailure,
            // not AuthInputError.
            close();
        } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
            m_asked = false;
            toast(failure->message, true);
        }
        break;
    }
}

// Does nothing when the form is not inside a modal, so the form can also be used without one.
void AccountSecurityForm::close()
{
    if (core::CraftedModal *modal = core::CraftedModal::of(this))
        modal->pop();
}

void AccountSecurityForm::toast(const QString &message, bool error)
{
    core::ToastOptions options;
    options.isError = error;
    m_context.showToast(this, message, options);
}

// Opens the first sheet of the e-mail change and prepares the second. The lambda runs long after
// this function has returned, so it holds a copy of the context, a pointer to the bloc and a
// QPointer to the opener, not the reference parameters.
void showChangeEmailSheet(QWidget *from, AuthBloc &bloc, const routing::PageContext &context)
{
    auto *form = new AccountSecurityForm(AccountSecurityForm::Kind::changeEmail, bloc, context);
    QPointer<QWidget> opener(from);
    AuthBloc *controller = &bloc;
    const routing::PageContext kept = context;
    QObject::connect(
        form, &AccountSecurityForm::codeSent, form, [opener, controller, kept](const QString &email) {
            // Once this sheet has gone, the code sheet opens from the same page.
            QTimer::singleShot(0, opener, [opener, controller, kept, email] {
                if (opener)
                    showEmailChangeCodeSheet(opener, *controller, kept, email);
            });
        });
    core::showCraftedModalBottomSheet(from, form, sheetOptions(context, QStringLiteral("changeEmail"), true));
}

// Opened with dismissible set to false, unlike the other two sheets: the address is still waiting
// for its code, and the form closes the sheet itself once the change is verified.
void showEmailChangeCodeSheet(
    QWidget *from, AuthBloc &bloc, const routing::PageContext &context, const QString &newEmail)
{
    auto *form = new AccountSecurityForm(AccountSecurityForm::Kind::emailChangeCode, bloc, context, newEmail);
    core::showCraftedModalBottomSheet(
        from, form, sheetOptions(context, QStringLiteral("verifyNewEmail"), false));
}

// Needs no follow-up sheet, so nothing is connected here; the form reports the result and closes
// itself.
void showChangePasswordSheet(QWidget *from, AuthBloc &bloc, const routing::PageContext &context)
{
    auto *form = new AccountSecurityForm(AccountSecurityForm::Kind::changePassword, bloc, context);
    core::showCraftedModalBottomSheet(
        from, form, sheetOptions(context, QStringLiteral("changePassword"), true));
}

} // namespace auth
