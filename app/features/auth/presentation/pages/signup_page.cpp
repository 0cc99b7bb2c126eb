/*
 * Collects the sign-up details and drives them through one of two flows, fixed in the constructor.
 * In the regular flow the checked fields go to the AuthBloc as one SignupRequested, and
 * onAuthState() moves on to the next page. In the guest flow SignupGuestActions asks for a code
 * first, the otpSent state of the GuestAccountCubit flips m_showCodeStep, and rebuild() brings up
 * the code step. The line edits and the chosen country are members, so they outlast a single
 * layout, while buildShell() makes a new form and new buttons. The submit methods do nothing while
 * busy() is true.
 */
#include "features/auth/presentation/pages/signup_page.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"
#include "features/auth/presentation/widgets/auth_country_field.h"
#include "features/auth/presentation/widgets/signup_guest_actions.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

// Guest mode needs both the flag and a non-null cubit; with protectGuest set but no cubit the page
// is a regular sign-up. Code that dereferences m_guest relies on this by testing m_protectGuest
// first. The line edits are made once here rather than in buildShell(), which uses the same ones
// for each layout.
SignupPage::SignupPage(const AuthPageServices &services, GuestAccountCubit *guest, bool protectGuest,
    const routing::PageContext &context, QWidget *parent)
    : AuthPage(services, context, parent), m_guest(guest), m_protectGuest(protectGuest && guest),
      m_first(editor(QStringLiteral("signupFirstName"))), m_last(editor(QStringLiteral("signupLastName"))),
      m_phone(editor(QStringLiteral("signupPhone"))), m_email(editor(QStringLiteral("signupEmail"))),
      m_password(editor(QStringLiteral("signupPassword"), true)),
      m_confirm(editor(QStringLiteral("signupConfirmPassword"), true)),
      m_code(editor(QStringLiteral("signupCode")))
{
    setObjectName(m_protectGuest ? QStringLiteral("protectGuestAccountPage") : QStringLiteral("signupPage"));
    if (services.countries)
        m_countries = services.countries();
    // Preselects the entry with code ET. If the list is empty or has no such entry, m_country
    // stays empty and validateAccountFields() refuses to submit until the user picks one.
    for (const core::Country &country : m_countries)
        if (country.code == QStringLiteral("ET"))
            m_country = country;
    if (m_protectGuest) {
        m_actions = new SignupGuestActions(*m_guest, bloc(), this);
        connect(m_actions, &SignupGuestActions::successToast, this,
            [this](const QString &message) { successToast(guestText(message)); });
        // When the details for the account are missing, a code can no longer complete it, so the
        // page falls back to the details step. Other errors leave the current step in place, so
        // the user can try again there.
        connect(m_actions, &SignupGuestActions::errorToast, this, [this](const QString &message) {
            errorToast(guestText(message));
            if (message == SignupGuestActions::detailsMissingMessage && m_showCodeStep) {
                m_showCodeStep = false;
                rebuild();
            }
        });
        // The explicit this-> is needed: inside the constructor the plain name context means the
        // parameter, not the page's method.
        connect(m_actions, &SignupGuestActions::navigationRequested, this,
            [this](const QString &route) { this->context().go(route); });
        // Moves to the code step once the cubit reports otpSent. The m_showCodeStep test stops a
        // repeated otpSent from rebuilding the page under a user who is typing the code; such a
        // change, like loading or a failure, only refreshes the buttons.
        connect(m_guest, &core::ControllerBase::stateChanged, this, [this] {
            if (m_guest->state().status == GuestAccountStatus::otpSent && !m_showCodeStep) {
                m_showCodeStep = true;
                rebuild();
            } else {
                applyBusy(bloc().state());
            }
        });
    }
    // Comes after the countries, the preselected country and m_actions are set, because
    // buildShell() and applyBusy() read them.
    start();
    if (!m_protectGuest) {
        QPointer<SignupPage> self(this);
        // The reset is queued for the next turn of the event loop, so it reaches the bloc after
        // this constructor has returned. Guest mode sends no reset. With this as the timer's
        // context object, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->bloc().add(ResetAuthState {});
        });
    }
}

// Maps the three fixed messages of SignupGuestActions to translated texts by comparing the whole
// string. Any other message is shown unchanged, so a new fixed message needs its own case here to
// be translated.
QString SignupPage::guestText(const QString &message) const
{
    if (message == SignupGuestActions::detailsMissingMessage)
        return text(QStringLiteral("guestDetailsMissing"));
    if (message == SignupGuestActions::codeSentMessage)
        return text(QStringLiteral("verificationCodeSent"));
    if (message == SignupGuestActions::accountCreatedMessage)
        return text(QStringLiteral("guestAccountCreated"));
    return message;
}

// With a dial code of +251 and " 911234567 " in the field this gives "+251911234567". With no
// country it returns the bare number, but the submit methods don't get that far, since
// validateAccountFields() rejects a missing country first.
QString SignupPage::fullPhoneNumber() const
{
    return (m_country ? m_country->dialCode : QString()) + m_phone->text().trimmed();
}

// Two controllers can be at work: the bloc in both modes, and the guest cubit in guest mode. The
// m_protectGuest test must stay on the left, as m_guest may be null in a regular sign-up.
bool SignupPage::busy() const
{
    if (isLoadingState(bloc().state()))
        return true;
    return m_protectGuest && m_guest->state().status == GuestAccountStatus::loading;
}

// Builds the card of the details step and registers its six text fields with m_form, so
// buildShell() must have set a new form before calling this. The country is not part of that form
// and is checked separately in validateAccountFields().
QWidget *SignupPage::detailsContent()
{
    const Theme &th = theme();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto required = [this](const QString &value) -> std::optional<QString> {
        if (value.isEmpty())
            return text(QStringLiteral("fieldRequired"));
        return std::nullopt;
    };
    // Matches one character that is not whitespace. The name and e-mail validators test isEmpty()
    // without trimming, so they don't reject a blank-only value as empty themselves.
    const QString noBlanks = QStringLiteral("\\S");
    core::CraftedTextFormField *first = nullptr, *last = nullptr, *phone = nullptr, *email = nullptr,
                               *password = nullptr, *confirm = nullptr;
    auto *names = new QHBoxLayout;
    names->setSpacing(10);
    names->addWidget(field(m_first,
                         {text(QStringLiteral("firstName")), text(QStringLiteral("firstName")),
                             AuthIcon::person, false, required, noBlanks},
                         &first),
        1);
    names->addWidget(field(m_last,
                         {text(QStringLiteral("lastName")), text(QStringLiteral("lastName")),
                             AuthIcon::person, false, required, noBlanks},
                         &last),
        1);
    column->addLayout(names);

    auto *phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(10);
    // The choice is stored before the rebuild, because the phone prefix and its accessible
    // description are worked out from m_country while the card is built.
    auto *countryField
        = new AuthCountryField(th, m_countries, m_country, true, [this](const core::Country &country) {
              m_country = country;
              rebuild();
          });
    countryField->setFixedWidth(116);
    phoneRow->addWidget(
        new core::CraftedLabel(text(QStringLiteral("country")), countryField), 0, Qt::AlignTop);
    FieldSetup phoneSetup {text(QStringLiteral("phoneNumber")), text(QStringLiteral("phoneNumber")),
        AuthIcon::phone, false,
        [this](const QString &value) -> std::optional<QString> {
            // The value is trimmed for both tests, matching fullPhoneNumber(), which trims it
            // before sending. " 911 " passes, while "91-1" and "+251911" fail because only digits
            // are accepted; the dial code is added later and must not be typed. No length is
            // enforced.
            if (value.trimmed().isEmpty())
                return text(QStringLiteral("enterPhoneNumber"));
            static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
            if (!digits.match(value.trimmed()).hasMatch())
                return text(QStringLiteral("enterValidPhoneNumber"));
            return std::nullopt;
        },
        QStringLiteral("[0-9]")};
    // The dial code the number is sent with stands in the field, after the phone icon.
    phoneSetup.prefix
        = new AuthPhonePrefix(m_country ? std::optional<QString>(m_country->dialCode) : std::nullopt);
    // Gives assistive technology the dial code that is otherwise only drawn as a prefix. The line
    // edit is reused between builds, so the text is set to empty when there is no country rather
    // than left as it was.
    m_phone->setAccessibleDescription(
        m_country ? text(QStringLiteral("dialCodeLine"), {m_country->dialCode}) : QString());
    // Both captions on one line and both boxes level, whatever error shows under the phone.
    QWidget *phoneField = field(m_phone, phoneSetup, &phone);
    phoneRow->addWidget(phoneField, 1, Qt::AlignTop);
    column->addLayout(phoneRow);

    column->addWidget(field(m_email,
        {text(QStringLiteral("email")), text(QStringLiteral("email")), AuthIcon::mail, false,
            [this](const QString &value) -> std::optional<QString> {
                if (value.isEmpty())
                    return text(QStringLiteral("pleaseEnterYourEmail"));
                if (!isAccountEmail(value))
                    return text(QStringLiteral("enterValidEmail"));
                return std::nullopt;
            },
            noBlanks},
        &email));
    column->addWidget(field(m_password,
        {text(QStringLiteral("password")), text(QStringLiteral("password")), AuthIcon::lock, true,
            [this](const QString &value) -> std::optional<QString> {
                if (value.isEmpty())
                    return text(QStringLiteral("enterPassword"));
                // Six characters is the shortest accepted password: "12345" fails and "123456"
                // passes. Blanks count, as the password is neither trimmed here nor when it is
                // sent.
                if (value.size() < 6)
                    return text(QStringLiteral("passwordMinLength"));
                return std::nullopt;
            }},
        &password));
    column->addWidget(field(m_confirm,
        {text(QStringLiteral("confirmPassword")), text(QStringLiteral("reEnterYourPassword")), AuthIcon::lock,
            true,
            [this](const QString &value) -> std::optional<QString> {
                if (value.isEmpty())
                    return text(QStringLiteral("pleaseConfirmYourPassword"));
                // Compares with the password as it stands when the form is validated, so a
                // password changed after it was confirmed is caught on the next submit.
                if (value != m_password->text())
                    return text(QStringLiteral("passwordsDoNotMatch"));
                return std::nullopt;
            }},
        &confirm));
    // The form is new for each build, so the fields have to be added again each time; one left out
    // here would be skipped by m_form->validate().
    for (core::CraftedTextFormField *f : {first, last, phone, email, password, confirm})
        m_form->add(f);
    return new AuthSectionCard(th, AuthIcon::personAdd, text(QStringLiteral("signUpDetailsTitle")),
        text(QStringLiteral("signUpDetailsSubtitle")), content);
}

// Builds the card of the code step. Its field is the only one added to the form in this step, so
// completeGuestCreation() validates the code alone and not the details entered earlier.
QWidget *SignupPage::codeContent()
{
    const Theme &th = theme();
    core::CraftedTextFormField *code = nullptr;
    QWidget *codeField = field(m_code,
        {text(QStringLiteral("verificationCodeLabel")), text(QStringLiteral("enterSixDigitCode")),
            AuthIcon::markEmailRead, false,
            [this](const QString &value) -> std::optional<QString> {
                // Checks the length only, after trimming: "12345" is refused and "123456" goes on.
                // Whether the code is right is decided after it is sent.
                if (value.trimmed().size() != 6)
                    return text(QStringLiteral("enterSixDigitVerificationCode"));
                return std::nullopt;
            },
            QStringLiteral("[0-9]"), 6},
        &code);
    m_form->add(code);
    connect(m_code, &QLineEdit::returnPressed, this, &SignupPage::completeGuestCreation);
    return new AuthSectionCard(th, AuthIcon::markEmailRead, text(QStringLiteral("verificationCodeLabel")),
        text(QStringLiteral("verificationCodeCardSubtitle")), codeField);
}

// Lays out the page for the current values of m_protectGuest and m_showCodeStep: details or code
// in the body, with a matching primary button in the footer. A change to either step must keep
// body and button in agreement, since the button's handler validates the fields which that body
// put in the form.
AuthShell *SignupPage::buildShell()
{
    const Theme &th = theme();
    m_form = newForm();
    AuthShellOptions options;
    options.artwork = new AuthArtwork(authSplashPicture(), 200, true, th.scheme.primary);
    options.artworkHeightFactor = 0.7;
    options.sectionSpacing = 8;
    options.maxContentWidth = 600;
    options.contentAlignment = Qt::AlignBottom;
    options.showBackButton = true;

    // Neither button exists in all layouts. Clearing the pointers first lets applyBusy() skip a
    // button that this build doesn't make, instead of touching the one from the layout before.
    m_google = nullptr;
    m_changeDetails = nullptr;
    if (m_protectGuest && m_showCodeStep) {
        // Prefers the address held in the pending details, the one the code was requested for, and
        // falls back to the text in the e-mail field when there are no such details.
        QString email = m_actions && m_actions->pendingDetails() ? m_actions->pendingDetails()->email
                                                                 : m_email->text().trimmed();
        options.title = text(QStringLiteral("verifyYourEmail"));
        options.subtitle = text(QStringLiteral("enterCodeSentTo"), {email});
        options.children
            = {new AuthSectionCard(th, AuthIcon::smartphone, text(QStringLiteral("localRecordsTitle")),
                   text(QStringLiteral("localRecordsBody")), nullptr),
                codeContent()};
        options.childSpacing = 8;
    } else {
        options.title = text(QStringLiteral("createAnAccount"));
        options.subtitle = m_protectGuest ? text(QStringLiteral("guestSignupSubtitle"))
                                          : text(QStringLiteral("signUpToContinue"));
        m_google = new GoogleAuthButton(
            th, text(QStringLiteral("continueWithGoogle")), text(QStringLiteral("cancel")));
        // The flag tells the bloc whether this Google sign-in comes from the guest page or from a
        // regular sign-up.
        connect(m_google, &GoogleAuthButton::requested, this,
            [this] { bloc().add(GoogleSignInRequested {m_protectGuest}); });
        connect(
            m_google, &GoogleAuthButton::cancelled, this, [this] { bloc().add(GoogleSignInCancelled {}); });
        auto *orLabel = new AuthOrDivider(th, text(QStringLiteral("or")));
        options.children = {m_google, orLabel, detailsContent()};
    }

    QList<QWidget *> footer;
    if (m_protectGuest) {
        if (m_showCodeStep) {
            m_primary = authPrimaryButton(
                th, text(QStringLiteral("verifyAndCreateAccount")), AuthIcon::verifiedUser);
            connect(m_primary, &QAbstractButton::clicked, this, &SignupPage::completeGuestCreation);
        } else {
            m_primary
                = authPrimaryButton(th, text(QStringLiteral("guestCreateAccount")), AuthIcon::personAdd);
            connect(m_primary, &QAbstractButton::clicked, this, &SignupPage::requestGuestCode);
        }
        footer.append(m_primary);
        if (m_showCodeStep) {
            m_changeDetails = authLinkButton(th, text(QStringLiteral("changeAccountDetails")));
            m_changeDetails->setObjectName(QStringLiteral("changeAccountDetails"));
            // Drops the typed code so that it can't be sent with the next request, but leaves the
            // details as they are for editing. The flag must change before rebuild(), which reads
            // it to choose the step.
            connect(m_changeDetails, &QPushButton::clicked, this, [this] {
                m_code->clear();
                m_showCodeStep = false;
                rebuild();
            });
            footer.append(m_changeDetails);
        }
    } else {
        m_primary = authPrimaryButton(th, text(QStringLiteral("signUp")), AuthIcon::personAdd);
        connect(m_primary, &QAbstractButton::clicked, this, &SignupPage::submitRegularSignup);
        footer.append(m_primary);
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch();
        auto *have = new QLabel(text(QStringLiteral("alreadyHaveAnAccount")));
        have->setFont(th.text.bodyMedium.font());
        row->addWidget(have);
        auto *login = authLinkButton(th, text(QStringLiteral("login")), 700);
        login->setObjectName(QStringLiteral("loginLink"));
        connect(login, &QPushButton::clicked, this, [this] { context().go(QStringLiteral("/login")); });
        row->addWidget(login);
        row->addStretch();
        footer.append(line);
    }
    // The primary button has the same object name in all three layouts, whatever its caption and
    // handler.
    m_primary->setObjectName(QStringLiteral("signupPrimaryButton"));
    footer.append(agreement());
    options.footer = footer;
    return new AuthShell(options, th, host());
}

// The state argument feeds the Google button alone. The other two buttons follow busy(), because
// the guest cubit can be loading while the AuthState is idle.
void SignupPage::applyBusy(const AuthState &state)
{
    const bool isBusy = busy();
    if (m_primary)
        m_primary->setLoading(isBusy);
    if (m_changeDetails)
        m_changeDetails->setEnabled(!isBusy);
    if (m_google)
        m_google->setAuthState(state);
}

// Runs the field validators first and then checks the country, which has no field error and so
// reports through a toast. A true result guarantees that m_country holds a value, which both
// callers need before they read m_country->code.
bool SignupPage::validateAccountFields()
{
    if (!m_form->validate())
        return false;
    if (!m_country) {
        errorToast(text(QStringLiteral("pleaseSelectYourCountry")));
        return false;
    }
    return true;
}

// Names, phone and e-mail are sent trimmed, but the password goes exactly as typed, since blanks
// in it may be intended.
void SignupPage::submitRegularSignup()
{
    if (busy() || !validateAccountFields())
        return;
    bloc().add(SignupRequested {m_first->text().trimmed(), m_last->text().trimmed(), fullPhoneNumber(),
        m_email->text().trimmed(), m_password->text(), m_country->code});
}

// First step of the guest flow. The returned value is dropped on purpose: the outcome arrives
// through the signals of m_actions and the state changes of the cubit, both connected in the
// constructor. m_actions is null outside guest mode, hence the check.
void SignupPage::requestGuestCode()
{
    if (busy() || !m_actions || !validateAccountFields())
        return;
    (void)m_actions->requestGuestAccountCode({m_first->text(), m_last->text(), m_email->text(),
        m_password->text(), fullPhoneNumber(), m_country->code});
}

// Second step of the guest flow. Only the code is passed on; the account details are those
// m_actions kept from the first step, and if they are missing the error handler in the constructor
// returns to the details.
void SignupPage::completeGuestCreation()
{
    if (busy() || !m_actions || !m_form->validate())
        return;
    (void)m_actions->completeGuestAccountCreation(m_code->text());
}

// Turns results from the bloc into a page change or a toast. States not listed here, such as
// loading, fall through without effect.
void SignupPage::onAuthState(const AuthState &state)
{
    if (const auto *pending = std::get_if<AuthSignupSuccessPendingEmailVerification>(&state)) {
        // The address comes from the state, as the one the sign-up was made with. Name and
        // password are read from the fields and handed to the next page, so this must run while
        // they still hold the submitted values.
        const QVariantMap extra {{QStringLiteral("email"), pending->email},
            {QStringLiteral("firstName"), m_first->text().trimmed()},
            {QStringLiteral("password"), m_password->text()}};
        context().push(QStringLiteral("/email-verification"), extra);
    } else if (const auto *failure = std::get_if<SignupFailure>(&state)) {
        errorToast(failure->message);
    } else if (const auto *failure = std::get_if<AuthFailure>(&state)) {
        errorToast(failure->message);
    } else if (const auto *input = std::get_if<AuthInputError>(&state)) {
        errorToast(input->message);
    } else if (const auto *success = std::get_if<AuthSuccess>(&state)) {
        // The handoff may finish after this page is gone, so the callback captures its own copy of
        // the context instead of the page, and the page itself is passed as a QPointer that turns
        // null on destruction.
        routing::PageContext ctx = context();
        (void)finishAuthenticatedHandoff(
            services(), *success, QPointer<QWidget>(this), [ctx] { ctx.go(QStringLiteral("/home")); });
    } else if (std::holds_alternative<AuthActionSuccess>(state)) {
        successToast(text(QStringLiteral("verificationCodeResent")));
    }
}

} // namespace auth
