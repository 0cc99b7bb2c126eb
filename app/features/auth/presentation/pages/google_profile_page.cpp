/*
 * Completes an account started with Google: the name, phone and country are prefilled from the
 * controller's pending details, corrected by the user and sent back with the consent. The chosen
 * country and the consent are kept in the page, outside the form, so submit checks them separately
 * after the form's own rules. The country also decides the dial code, which showDialCode displays
 * and phoneToSend puts before the number under the same condition. The page is left when the
 * controller reports a success or a logout, not directly from a button.
 */
#include "features/auth/presentation/pages/google_profile_page.h"

#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"
#include "features/auth/presentation/widgets/auth_country_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace auth {

// Needs a controller in the services, as its pending details are read straight away. When there
// are none, an empty record is used and the fields start blank.
GoogleProfilePage::GoogleProfilePage(
    const AuthPageServices &services, const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent),
      m_original(services.bloc->pendingGoogleDetails().value_or(GoogleAccountDetails {})),
      m_first(editor(QStringLiteral("googleFirstName"))), m_last(editor(QStringLiteral("googleLastName"))),
      m_phone(editor(QStringLiteral("googlePhone")))
{
    setObjectName(QStringLiteral("googleProfilePage"));
    m_first->setText(m_original.firstName);
    m_last->setText(m_original.lastName);
    m_phone->setText(m_original.phone);
    if (services.countries)
        m_countries = services.countries();
    // The country is preselected by its code. If no entry matches, none is chosen, and submit
    // refuses until the user picks one.
    for (const core::Country &country : m_countries)
        if (country.code == m_original.countryCode)
            m_country = country;
    // Connected after the prefill above, so setting the stored number does not trigger it;
    // buildShell brings the prefix up to date itself.
    connect(m_phone, &QLineEdit::textChanged, this, &GoogleProfilePage::showDialCode);
    start();
}

void GoogleProfilePage::showDialCode()
{
    // Nothing can be shown until buildShell has made the prefix widget.
    if (!m_dialCode)
        return;
    // The dial code goes in front of the number unless the number brings its own.
    const bool shown = m_country && !m_phone->text().trimmed().startsWith(u'+');
    m_dialCode->setDialCode(shown ? std::optional<QString>(m_country->dialCode) : std::nullopt);
    m_phone->setAccessibleDescription(
        shown ? text(QStringLiteral("dialCodeLine"), {m_country->dialCode}) : QString());
}

// Builds the number from what is typed and the chosen country. With a dial code of +49, "151
// 234567" becomes "+49151 234567", while "+44 20 1234567" goes out unchanged. Spaces and brackets
// inside the number are kept.
QString GoogleProfilePage::phoneToSend() const
{
    const QString typed = m_phone->text().trimmed();
    if (typed.startsWith(u'+'))
        return typed;
    return (m_country ? m_country->dialCode : QString()) + typed;
}

AuthShell *GoogleProfilePage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();
    auto *content = new QWidget;
    m_inputs = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *email = new QLabel(m_original.email);
    email->setObjectName(QStringLiteral("google-verified-email"));
    email->setFont(th.text.bodyLarge.withWeight(600).font());
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(new core::CraftedLabel(text(QStringLiteral("email")), email));
    // Serves both name fields. A name of only spaces is refused, and the limit of 100 counts the
    // text as typed, including spaces at its ends that submit later trims.
    auto name = [this](const QString &value) -> std::optional<QString> {
        if (value.trimmed().isEmpty() || value.size() > 100)
            return text(QStringLiteral("googleNameRequired"));
        return std::nullopt;
    };
    core::CraftedTextFormField *first = nullptr, *last = nullptr, *phone = nullptr;
    auto *names = new QHBoxLayout;
    names->setSpacing(10);
    names->addWidget(field(m_first,
                         {text(QStringLiteral("firstName")), text(QStringLiteral("firstName")),
                             AuthIcon::person, false, name},
                         &first),
        1);
    names->addWidget(field(m_last,
                         {text(QStringLiteral("lastName")), text(QStringLiteral("lastName")),
                             AuthIcon::person, false, name},
                         &last),
        1);
    column->addLayout(names);
    auto *countryField
        = new AuthCountryField(th, m_countries, m_country, false, [this](const core::Country &country) {
              // The choice is stored first, because showDialCode reads m_country.
              m_country = country;
              showDialCode();
          });
    countryField->setMaximumWidth(320);
    column->addWidget(
        new core::CraftedLabel(text(QStringLiteral("country")), countryField), 0, Qt::AlignLeft);
    m_dialCode = new AuthPhonePrefix;
    FieldSetup phoneSetup {text(QStringLiteral("phoneNumber")), text(QStringLiteral("phoneNumber")),
        AuthIcon::phone, false, [this](const QString &value) -> std::optional<QString> {
            // An optional plus, one digit, then 5 to 30 digits, spaces, brackets or hyphens, so 6
            // to 31 characters after the plus. "12345" is too short, "123456" passes, and "(030)
            // 123456" fails because a digit must come first. The expression is static and compiled
            // once.
            static const QRegularExpression rule(QStringLiteral("^\\+?[0-9][0-9 ()-]{5,30}$"));
            if (!rule.match(value.trimmed()).hasMatch())
                return text(QStringLiteral("googlePhoneRequired"));
            return std::nullopt;
        }};
    phoneSetup.prefix = m_dialCode;
    column->addWidget(field(m_phone, phoneSetup, &phone));
    // Runs once the prefix exists, so a prefilled number and country show the right dial code from
    // the start.
    showDialCode();
    for (core::CraftedTextFormField *f : {first, last, phone})
        m_form->add(f);
    // The box starts from the stored consent, so building the shell again does not lose a tick
    // already given.
    auto *consent = new AuthCheckRow(th, text(QStringLiteral("acceptGoogleTerms")), m_acceptedTerms);
    consent->setObjectName(QStringLiteral("google-consent"));
    connect(consent, &QCheckBox::toggled, this, [this](bool on) { m_acceptedTerms = on; });
    column->addWidget(consent);
    column->addWidget(agreement());

    m_submit = authPrimaryButton(th, text(QStringLiteral("completeGoogleAccount")), AuthIcon::checkCircle);
    m_submit->setObjectName(QStringLiteral("google-complete-account"));
    connect(m_submit, &QAbstractButton::clicked, this, &GoogleProfilePage::submit);
    m_cancel = authLinkButton(th, text(QStringLiteral("cancel")));
    m_cancel->setObjectName(QStringLiteral("googleProfileCancel"));
    // Cancelling just tells the controller; the page leaves when the logout state reaches
    // onAuthState.
    connect(m_cancel, &QPushButton::clicked, this, [this] { bloc().add(GoogleSignInCancelled {}); });

    AuthShellOptions options;
    options.title = text(QStringLiteral("completeGoogleAccount"));
    options.children = {new AuthSectionCard(th, AuthIcon::person, text(QStringLiteral("accountDetails")),
        text(QStringLiteral("googleProfileExplanation")), content)};
    options.footer = {m_submit, m_cancel};
    options.sectionSpacing = 8;
    return new AuthShell(options, th, host());
}

void GoogleProfilePage::applyBusy(const AuthState &state)
{
    const bool busy = isLoadingState(state);
    if (m_submit)
        m_submit->setLoading(busy);
    if (m_cancel)
        m_cancel->setEnabled(!busy);
    // Disabling the container disables the inputs inside it too, so the details cannot change
    // while they are being sent.
    if (m_inputs)
        m_inputs->setEnabled(!busy);
}

void GoogleProfilePage::submit()
{
    if (isLoadingState(bloc().state()) || !m_form || !m_form->validate())
        return;
    // Neither the consent nor the country is part of m_form, so a valid form can still lack them.
    // The country must be present before its code is read below.
    if (!m_acceptedTerms || !m_country) {
        errorToast(text(QStringLiteral("googleCompleteRequired")));
        return;
    }
    // The address is the one Google supplied, shown as a label and not editable, while the names
    // are sent without surrounding spaces.
    bloc().add(GoogleProfileSubmitted {{m_original.email, m_first->text().trimmed(), m_last->text().trimmed(),
                                           phoneToSend(), m_country->code},
        m_acceptedTerms});
}

void GoogleProfilePage::onAuthState(const AuthState &state)
{
    if (const auto *success = std::get_if<AuthSuccess>(&state)) {
        // The callback keeps its own copy of the context because it runs after the handoff's wait.
        routing::PageContext ctx = context();
        (void)finishAuthenticatedHandoff(
            services(), *success, QPointer<QWidget>(this), [ctx] { ctx.go(QStringLiteral("/home")); });
    } else if (const auto *required = std::get_if<AuthGoogleProfileRequired>(&state)) {
        // The same state can come with or without an error. With one, the message is shown and the
        // user stays here with the entries intact to try again.
        if (required->errorMessage)
            errorToast(*required->errorMessage);
    } else if (std::holds_alternative<AuthLogout>(state)) {
        context().go(QStringLiteral("/login"));
    }
}

} // namespace auth
