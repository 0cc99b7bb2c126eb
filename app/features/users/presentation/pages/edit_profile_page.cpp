/*
 * Shows the signed-in user's names and phone in an auth shell and sends the edits to the
 * controller as one update event. The text lives in the fields; build carries it over when the
 * appearance changes, and readUserAgain folds in a newer profile. Changes of the controller's
 * state run render, which locks the form while a request is pending and, if this page sent it,
 * answers with a toast and, on success, leaves the page.
 */
#include "features/users/presentation/pages/edit_profile_page.h"

#include "config/router/router.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "core/stored_merge.h"
#include "features/auth/presentation/widgets/auth_controls.h"
#include "features/auth/presentation/widgets/auth_shell.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "features/users/presentation/widgets/profile_icons.h"

#include <QVBoxLayout>

namespace users {

EditProfilePage::EditProfilePage(
    EditProfilePageServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context)
{
    setObjectName(QStringLiteral("editProfilePage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // m_read is both the source of the first values and the base that readUserAgain later compares
    // with; while signed out it stays empty and the fields start blank.
    m_read = m_services.signedInUser ? m_services.signedInUser() : std::nullopt;
    if (m_read) {
        m_firstName = m_read->firstName;
        m_lastName = m_read->lastName;
        m_phone = m_read->phone;
    }
    // The constructor never calls build directly: the fields and the button come into being in
    // this callback, so render and readUserAgain test their pointers before using them.
    context.onAppearanceChanged(this, [this] { build(); });
    if (m_services.bloc)
        connect(m_services.bloc, &core::ControllerBase::stateChanged, this, [this] { render(); });
    // The profile is the signed-in account's: read again after a change of it, what was typed kept.
    context.keepCurrent(this, {}, [this](const routing::PageChange &) { readUserAgain(); });
}

// Brings a newer profile into the open form. With nobody signed in it leaves the fields and m_read
// alone, so a later sign-in is still compared with the account last shown.
void EditProfilePage::readUserAgain()
{
    const std::optional<core::User> fresh
        = m_services.signedInUser ? m_services.signedInUser() : std::nullopt;
    if (!fresh || !m_first)
        return;
    // Another account: none of what was typed is its own.
    if (!m_read || m_read->userId != fresh->userId) {
        m_first->setText(fresh->firstName);
        m_last->setText(fresh->lastName);
        m_phoneField->setText(fresh->phone);
        m_read = fresh;
        return;
    }
    core::StoredMerge merge;
    // Each field is judged on its own by three values: its present text, the profile's value at
    // the last read and the value now. A phone changed elsewhere therefore doesn't disturb a name
    // being typed.
    const auto take = [&](core::CraftedTextFormField *field, const QString &before, const QString &after) {
        merge.field(field->text(), before, after, [&] { field->setText(after); });
    };
    take(m_first, m_read->firstName, fresh->firstName);
    take(m_last, m_read->lastName, fresh->lastName);
    take(m_phoneField, m_read->phone, fresh->phone);
    // The fresh profile becomes the base, so the next read measures edits against it.
    m_read = fresh;
}

QString EditProfilePage::text(const char *key) const
{
    return m_context.text(QString::fromLatin1(key));
}

void EditProfilePage::build()
{
    // Typed text is copied out before the old shell is deleted, because the new fields start from
    // these members. On the first build m_first is null and the constructor's values stand.
    if (m_first) {
        m_firstName = m_first->text();
        m_lastName = m_last->text();
        m_phone = m_phoneField->text();
    }
    delete m_shell;
    const Theme &th = m_context.theme();
    auto field = [](const QString &label, const QString &value, char32_t icon, const char *name) {
        core::CraftedTextFormField::Options options;
        options.labelText = label;
        options.hintText = label;
        options.prefixIcon = icon;
        options.initialValue = value;
        auto *made = new core::CraftedTextFormField(options);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_first = field(text("firstName"), m_firstName, ProfileIcon::person, "edit-profile-first-name");
    m_last = field(text("lastName"), m_lastName, ProfileIcon::person, "edit-profile-last-name");
    m_phoneField = field(text("phoneNumber"), m_phone, ProfileIcon::phone, "edit-profile-phone");
    m_save = auth::authPrimaryButton(th, text("saveChanges"), ProfileIcon::save);
    m_save->setObjectName(QStringLiteral("edit-profile-save"));
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });

    auth::AuthShellOptions options;
    options.title = text("editProfile");
    options.subtitle = text("manageYourPersonalInformation");
    options.children = {new core::CraftedLabel(text("firstName"), m_first),
        new core::CraftedLabel(text("lastName"), m_last),
        new core::CraftedLabel(text("phoneNumber"), m_phoneField)};
    options.childSpacing = 12;
    options.footer = {m_save};
    options.sectionSpacing = 16;
    options.contentAlignment = Qt::AlignTop;
    options.showBackButton = true;
    auth::AuthShellHost host;
    routing::Router *router = &m_context.router();
    host.canPop = [router] { return router->canPop(); };
    host.pop = [router] { router->pop(); };
    auto *shell = new auth::AuthShell(options, th, host, this);
    m_shell = shell;
    layout()->addWidget(shell);
    setTabOrder(m_first->editor(), m_last->editor());
    setTabOrder(m_last->editor(), m_phoneField->editor());
    setTabOrder(m_phoneField->editor(), m_save);
    // New widgets know nothing of a request under way, so a rebuild in the middle of a save locks
    // them again here.
    render();
}

void EditProfilePage::render()
{
    if (!m_save)
        return;
    const UserState state = m_services.bloc ? m_services.bloc->state() : UserState {};
    const bool busy = std::holds_alternative<ProfileUpdateInProgress>(state);
    for (core::CraftedTextFormField *field : {m_first, m_last, m_phoneField})
        field->setEnabled(!busy);
    m_save->setLoading(busy);
    // The flag lets an answer be acted on once. The success state stays in the controller, and
    // without this test a rebuild would show the toast and navigate again.
    if (!m_awaitingAnswer || busy)
        return;
    if (std::holds_alternative<ProfileUpdateSuccess>(state)) {
        m_awaitingAnswer = false;
        core::ToastOptions toast;
        m_context.showToast(this, text("profileUpdateSuccess"), toast);
        if (!m_context.pop())
            m_context.go(QStringLiteral("/settings"));
    } else if (const auto *failure = std::get_if<ProfileUpdateFailure>(&state)) {
        m_awaitingAnswer = false;
        core::ToastOptions toast;
        toast.isError = true;
        m_context.showToast(this, failure->message, toast);
    }
}

bool EditProfilePage::save()
{
    const QString first = m_first->text().trimmed();
    const QString last = m_last->text().trimmed();
    const QString phone = m_phoneField->text().trimmed();
    auto required = [this](const QString &value, const char *key) {
        return value.isEmpty() ? std::optional<QString>(text(key)) : std::nullopt;
    };
    // All three errors are set before the return, so several blank fields are marked at once and a
    // filled one loses its old error.
    m_first->setErrorText(required(first, "firstNameIsRequired"));
    m_last->setErrorText(required(last, "lastNameIsRequired"));
    m_phoneField->setErrorText(required(phone, "phoneNumberIsRequired"));
    if (first.isEmpty() || last.isEmpty() || phone.isEmpty())
        return false;
    // The user is read at the moment of saving, so what the form doesn't edit, such as the
    // country, comes from the current session and not from m_read.
    const std::optional<core::User> user = m_services.signedInUser ? m_services.signedInUser() : std::nullopt;
    if (!user || !m_services.bloc
        || std::holds_alternative<ProfileUpdateInProgress>(m_services.bloc->state()))
        return false;
    core::User next = *user;
    next.firstName = first;
    next.lastName = last;
    next.phone = phone;
    // Raised before the event goes out, so an answer that arrives within add still finds it set.
    m_awaitingAnswer = true;
    m_services.bloc->add(UpdateProfileRequested {next});
    return true;
}

} // namespace users
