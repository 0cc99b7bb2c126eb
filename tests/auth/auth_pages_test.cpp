/*
 * Drives the account pages as a user would, with keystrokes, clicks and dropdown picks, and
 * compares the field errors, toasts, bloc states and queue moves that follow. Widgets are found
 * mainly by object name, so renaming one breaks the tests that look for it. Tests on the fixture
 * let the event loop run after an action before they check, because answers arrive through it; the
 * plain tests check text rules, the shell's layout and accessibility without a bloc. Several
 * tables of cases run on one live page, so a later case also proves that the earlier one left
 * nothing behind.
 */
#include "auth_pages_fixture.h"
#include "support/dropdown_driver.h"
#include "support/unreadable_controls.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "core/service/flag_service.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"
#include "features/auth/presentation/pages/accept_invite_page.h"
#include "features/auth/presentation/pages/authenticated_handoff.h"
#include "features/auth/presentation/pages/blocked_user_screen.h"
#include "features/auth/presentation/pages/email_verification_page.h"
#include "features/auth/presentation/pages/forgot_password_page.h"
#include "features/auth/presentation/pages/google_profile_page.h"
#include "features/auth/presentation/pages/guest_account_options_page.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/auth/presentation/pages/new_password_page.h"
#include "features/auth/presentation/pages/signup_page.h"
#include "features/auth/presentation/widgets/auth_controls.h"
#include "features/auth/presentation/widgets/auth_country_field.h"
#include "features/auth/presentation/widgets/auth_shell.h"
#include "features/auth/presentation/widgets/session_timeout_listener.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <tuple>

using namespace std::chrono_literals;

namespace {

// Each name has one gap, the text between it and the next name. The gap after the last name stays
// empty, because what follows that name is the tail: "{a}{b} end." gives an empty lead, two empty
// gaps and the tail " end.". A text without placeholders is all lead, with no names and no gaps.
TEST(AuthAgreementText, CutsTheTextAtItsPlaceholders)
{
    struct Case {
        QString text;
        QString lead;
        QStringList names;
        QStringList gaps;
        QString tail;
    };
    const std::vector<Case> cases {
        {QStringLiteral("By logging in or registering, you have read and agreed to our {privacyPolicy} and "
                        "{termsOfService}"),
            QStringLiteral("By logging in or registering, you have read and agreed to our "),
            {QStringLiteral("privacyPolicy"), QStringLiteral("termsOfService")},
            {QStringLiteral(" and "), QString()}, QString()},
        {QStringLiteral("No links here"), QStringLiteral("No links here"), {}, {}, QString()},
        {QStringLiteral("{a}{b} end."), QString(), {QStringLiteral("a"), QStringLiteral("b")},
            {QString(), QString()}, QStringLiteral(" end.")},
    };
    for (const Case &c : cases) {
        const auth::AgreementParts parts = auth::splitAgreement(c.text);
        EXPECT_EQ(parts.lead, c.lead) << c.text.toStdString();
        EXPECT_EQ(parts.names, c.names) << c.text.toStdString();
        EXPECT_EQ(parts.gaps, c.gaps) << c.text.toStdString();
        EXPECT_EQ(parts.tail, c.tail) << c.text.toStdString();
    }
}

// Sign-up accepts these addresses, so recovery and invitations accept them too.
TEST(AuthEmailRule, IsOneRuleAsPermissiveAsSignUps)
{
    const std::vector<std::pair<QString, bool>> cases {{QStringLiteral("name+tag@example.com"), true},
        {QStringLiteral("  selam@example.et  "), true}, {QStringLiteral("a@b.c"), true},
        {QStringLiteral("o'neil@example.co.uk"), true}, {QStringLiteral("no-at-sign.example.com"), false},
        {QStringLiteral("name@localhost"), false}, {QString(), false}, {QStringLiteral("   "), false}};
    for (const auto &[address, valid] : cases)
        EXPECT_EQ(auth::isAccountEmail(address), valid) << address.toStdString();
}

// The option asks for the button in all three cases, so only the width and canPop decide. The
// limit lies between 599, still narrow, and 600, already wide; the 400 case is narrow but has no
// page to go back to.
TEST(AuthShellFrame, ShowsTheBackButtonOnlyNarrowAndWhenThereIsAPageBelow)
{
    struct Case {
        int width;
        bool canPop;
        bool shown;
    };
    for (const Case c : {Case {599, true, true}, Case {600, true, false}, Case {400, false, false}}) {
        auth::AuthShellOptions options;
        options.title = QStringLiteral("t");
        options.showBackButton = true;
        auth::AuthShellHost host;
        host.canPop = [c] { return c.canPop; };
        host.pop = [] {};
        auth::AuthShell shell(options, core::KitTheme::current(), host);
        shell.resize(c.width, 700);
        shell.show();
        // The button's state is read only after the show and resize events have been handled.
        drainEvents();
        EXPECT_EQ(shell.backButtonShown(), c.shown) << c.width << " " << c.canPop;
    }
}

// One row is shorter than the 600 pixel window and forty rows are taller, so the same options are
// tried once without and once with something to scroll.
TEST(AuthShellFrame, EndAlignedShortContentSitsAtTheBottomAndLongContentScrolls)
{
    for (const int rows : {1, 40}) {
        auth::AuthShellOptions options;
        options.title = QStringLiteral("t");
        for (int i = 0; i < rows; ++i)
            options.children.append(new QLabel(QStringLiteral("row")));
        options.contentAlignment = Qt::AlignBottom;
        options.scrollToBottomOnShow = true;
        auth::AuthShell shell(options, core::KitTheme::current(), {});
        shell.resize(500, 600);
        shell.show();
        // The measurements below need the real layout, so the test stops here if the window never
        // appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
        drainEvents();
        drainEvents();
        // The column's place is mapped into the scrolled content. In the one-row case nothing
        // scrolls, so these coordinates can be compared directly with the viewport's height.
        const QRect column(
            shell.column()->mapTo(shell.scrollArea()->widget(), QPoint(0, 0)), shell.column()->size());
        const int viewport = shell.scrollArea()->viewport()->height();
        if (rows == 1) {
            EXPECT_EQ(shell.scrollArea()->verticalScrollBar()->maximum(), 0);
            // QRect::bottom() is top + height - 1. In a viewport 600 high, a column flush with the
            // end has its bottom at 599, and the check also accepts 598.
            EXPECT_GE(column.bottom(), viewport - 2) << "the form sits at the bottom";
        } else {
            EXPECT_GT(shell.scrollArea()->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(shell.scrollArea()->verticalScrollBar()->value(),
                shell.scrollArea()->verticalScrollBar()->maximum())
                << "opens scrolled to its end";
        }
    }
}

// GoogleTest builds a new fixture for each TEST_F, so lists, storage and session start empty in
// every test. Rounds of a loop inside one test share them and must clear what they compare. The
// locale and the kit theme are reached through static calls, not members, so a test that changes
// them has to put them back itself.
class AuthPagesTest : public AuthPagesFixture { };

// Relies on the form field being named after its editor with "Field" added: "loginEmail" is looked
// up as "loginEmailField". A missing field returns a text that no test expects, because an empty
// string would pass for "no error".
QString fieldError(QWidget &page, const QString &editor)
{
    auto *field = page.findChild<core::CraftedTextFormField *>(editor + QStringLiteral("Field"));
    return field ? field->errorText() : QStringLiteral("<no field>");
}

// Replaces the text by real key presses, so validators and edit handlers act on each character;
// setText() would go round them. ASSERT leaves only this helper, so after a missing editor the
// calling test runs on with the failure recorded.
void type(QWidget &page, const QString &editor, const QString &text)
{
    auto *edit = page.findChild<QLineEdit *>(editor);
    ASSERT_NE(edit, nullptr) << editor.toStdString();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Looks for QAbstractButton, so the kit's own button classes are found as well as QPushButton. A
// missing button ends the helper and not the test that called it.
void click(QWidget &page, const QString &name)
{
    auto *button = page.findChild<QAbstractButton *>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Starting and completing a guest session both fail with a server failure, while the request for
// protection succeeds. The tests declare it before the cubit it is given to, so it is destroyed
// after that cubit.
class NoGuestRepository final : public auth::GuestAccountRepository {
public:
    QCoro::Task<core::Result<auth::LoginResult>> startGuestSession() override
    {
        co_return std::unexpected(core::Failure::server(QStringLiteral("no guest")));
    }
    QCoro::Task<core::Result<void>> requestAccountProtection(auth::GuestUpgradeDetails) override
    {
        co_return {};
    }
    QCoro::Task<core::Result<auth::LoginResult>> completeAccountProtection(
        auth::GuestUpgradeDetails, QString) override
    {
        co_return std::unexpected(core::Failure::server(QStringLiteral("no guest")));
    }
};

// Invalid input must stop at the form and valid input must reach the repository. The refused cases
// share one page: the third expects no email error although the second has just caused one, so
// each press of the button has to clear errors that no longer apply.
TEST_F(AuthPagesTest, SignInChecksItsFieldsAndSendsTheTrimmedAddress)
{
    NoGuestRepository guests;
    auth::GuestAccountCubit guest(guests);
    auth::LoginPage page(services, guest, context());
    page.resize(1280, 720);
    page.show();
    settle();
    struct Case {
        QString email;
        QString password;
        QString emailError;
        QString passwordError;
    };
    // Each row breaks one field and keeps the other valid, so an error beside the wrong field
    // shows up. "12345" has five characters, one fewer than the rule asks for.
    const std::vector<Case> refused {
        {QString(), QStringLiteral("secret1"), QStringLiteral("Email is required"), QString()},
        {QStringLiteral("selam.example.com"), QStringLiteral("secret1"),
            QStringLiteral("Invalid email address"), QString()},
        {QStringLiteral("selam@example.com"), QString(), QString(), QStringLiteral("Password is required")},
        {QStringLiteral("selam@example.com"), QStringLiteral("12345"), QString(),
            QStringLiteral("Password must be at least 6 characters.")},
    };
    for (const Case &c : refused) {
        page.findChild<QLineEdit *>(QStringLiteral("loginEmail"))->setText(c.email);
        page.findChild<QLineEdit *>(QStringLiteral("loginPassword"))->setText(c.password);
        click(page, QStringLiteral("signInButton"));
        settle();
        EXPECT_EQ(fieldError(page, QStringLiteral("loginEmail")), c.emailError) << c.email.toStdString();
        EXPECT_EQ(fieldError(page, QStringLiteral("loginPassword")), c.passwordError)
            << c.password.toStdString();
    }
    EXPECT_TRUE(authRepository.logins.isEmpty()) << "nothing is sent while a field is invalid";

    // The fake repository's answer has to be queued before the click that asks for it.
    authRepository.loginAnswers.push_back(
        core::Result<std::optional<auth::LoginResult>>(auth::LoginResult {user(QStringLiteral("u1"))}));
    page.findChild<QLineEdit *>(QStringLiteral("loginEmail"))->setText(QStringLiteral("  u1@example.com  "));
    page.findChild<QLineEdit *>(QStringLiteral("loginPassword"))->setText(QStringLiteral("secret1 "));
    click(page, QStringLiteral("signInButton"));
    settle();
    // The address was entered with two blanks on each side and must arrive without them. Comparing
    // the whole list also proves that one click sent one request.
    EXPECT_EQ(authRepository.logins, QStringList {QStringLiteral("u1@example.com")});
    ASSERT_TRUE(std::holds_alternative<auth::AuthSuccess>(bloc.state()));
    // The fresh storage names no earlier user, so the hand-off has no queue to park and only
    // brings back the queue of u1.
    EXPECT_EQ(queueMoves, QStringList {QStringLiteral("restore u1")});
}

// The password has nine characters and passes the length rule, so this refusal comes from the
// repository and not from the form. It has to appear as an error toast, with both fields left as
// typed so the user can correct them.
TEST_F(AuthPagesTest, AWrongPasswordIsShownAndTheFormKeepsItsText)
{
    NoGuestRepository guests;
    auth::GuestAccountCubit guest(guests);
    auth::LoginPage page(services, guest, context());
    page.show();
    settle();
    authRepository.loginAnswers.push_back(
        std::unexpected(core::Failure::auth(QStringLiteral("Invalid login credentials"))));
    type(page, QStringLiteral("loginEmail"), QStringLiteral("u1@example.com"));
    type(page, QStringLiteral("loginPassword"), QStringLiteral("wrong-one"));
    click(page, QStringLiteral("signInButton"));
    settle();
    EXPECT_TRUE(toasts.contains(QStringLiteral("error: Invalid login credentials")))
        << toasts.join('|').toStdString();
    EXPECT_EQ(
        page.findChild<QLineEdit *>(QStringLiteral("loginEmail"))->text(), QStringLiteral("u1@example.com"));
    EXPECT_EQ(
        page.findChild<QLineEdit *>(QStringLiteral("loginPassword"))->text(), QStringLiteral("wrong-one"));
    // A hand-off would have restored a queue, so the empty list shows that a failed sign-in starts
    // none.
    EXPECT_TRUE(queueMoves.isEmpty());
}

// The hand-off moves queues only for the sign-in it was started for.
TEST_F(AuthPagesTest, HandOffParksThePreviousUsersQueueOnlyForTheSameSignIn)
{
    struct Case {
        QString lastUser;
        bool signedOutMeanwhile;
        QStringList moves;
        bool wentHome;
    };
    // With "old" as the last user and u1 signing in, the old queue is parked before the new one is
    // restored. When u1 returns, or nobody was stored, there is nothing to park. In the last case
    // the user signs out before the hand-off is finished, so neither queue moves and the home page
    // is not opened.
    const std::vector<Case> cases {
        {QStringLiteral("old"), false, {QStringLiteral("quarantine old"), QStringLiteral("restore u1")},
            true},
        {QStringLiteral("u1"), false, {QStringLiteral("restore u1")}, true},
        {QString(), false, {QStringLiteral("restore u1")}, true},
        {QStringLiteral("old"), true, {}, false},
    };
    for (const Case &c : cases) {
        queueMoves.clear();
        // The hand-off compares the new user with this stored id, so it has to be saved before the
        // sign-in of each round.
        ASSERT_TRUE(runTask(local.saveLastUserId(c.lastUser)).has_value());
        authRepository.loginAnswers.push_back(
            core::Result<std::optional<auth::LoginResult>>(auth::LoginResult {user(QStringLiteral("u1"))}));
        bloc.add(auth::LoginRequested {QStringLiteral("u1@example.com"), QStringLiteral("secret1"), false});
        settle();
        ASSERT_TRUE(std::holds_alternative<auth::AuthSuccess>(bloc.state()));
        // A copy is needed: the sign-out below replaces the bloc's state, and a reference into it
        // would no longer refer to this sign-in.
        const auth::AuthSuccess success = std::get<auth::AuthSuccess>(bloc.state());
        QWidget page;
        bool home = false;
        // The order of the next steps is the point of the test. The hand-off is made for this
        // success, the sign-out is added to the bloc, and only then is the hand-off run to its
        // end, so it has to notice that its sign-in is over. Adding the sign-out after runTask()
        // would test nothing.
        auto handOff = auth::finishAuthenticatedHandoff(services, success, &page, [&] { home = true; });
        if (c.signedOutMeanwhile)
            bloc.add(auth::LogoutRequested {});
        runTask(std::move(handOff));
        settle();
        EXPECT_EQ(queueMoves, c.moves) << c.lastUser.toStdString() << c.signedOutMeanwhile << " "
                                       << states.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(home, c.wentHome);
        // Signs out so that the next round starts from a new sign-in and not from the success of
        // this one. In the last round it follows a sign-out that was already asked for.
        bloc.add(auth::LogoutRequested {});
        settle();
    }
}

// Five digits are one short, so the click must end at the field's own check. The states list shows
// that the bloc never began to load; the current state alone could not tell, because it keeps no
// trace of what came before.
TEST_F(AuthPagesTest, AShortCodeIsRefusedBesideTheField)
{
    // The password is handed over with its trailing blank, and holdsPassword() below confirms that
    // the page has one.
    auth::EmailVerificationArguments arguments {
        QStringLiteral("u1@example.com"), QStringLiteral("Almaz"), false, QStringLiteral("secret1 ")};
    auth::EmailVerificationPage page(services, arguments, context());
    page.show();
    settle();
    EXPECT_TRUE(page.holdsPassword());
    EXPECT_EQ(page.resendCountdown(), 0) << "a resend is offered at once";
    type(page, QStringLiteral("otpCode"), QStringLiteral("12345"));
    click(page, QStringLiteral("verifyEmailButton"));
    settle();
    EXPECT_EQ(fieldError(page, QStringLiteral("otpCode")), QStringLiteral("Enter the complete 6-digit code"));
    EXPECT_FALSE(states.contains(QStringLiteral("AuthLoading"))) << "nothing is sent";
}

// Follows one form through two refusals: first passwords that differ only by a blank, then a
// missing country. Names and phone numbers are filtered while they are typed, but a blank in a
// password is part of it and must be kept.
TEST_F(AuthPagesTest, SignUpWithoutACountrySendsNothingAndKeepsTheBlanksOfThePassword)
{
    auth::SignupPage page(services, nullptr, false, context());
    page.show();
    settle();
    type(page, QStringLiteral("signupFirstName"), QStringLiteral("Sel am"));
    EXPECT_EQ(page.findChild<QLineEdit *>(QStringLiteral("signupFirstName"))->text(), QStringLiteral("Selam"))
        << "blanks are refused as they are typed";
    type(page, QStringLiteral("signupLastName"), QStringLiteral("Bekele"));
    // The plus and the blank are dropped and the digits stay, so "+91 1234567" becomes
    // "911234567". The leading 91 is not cut off as a dial code.
    type(page, QStringLiteral("signupPhone"), QStringLiteral("+91 1234567"));
    EXPECT_EQ(
        page.findChild<QLineEdit *>(QStringLiteral("signupPhone"))->text(), QStringLiteral("911234567"));
    type(page, QStringLiteral("signupEmail"), QStringLiteral("name+tag@example.com"));
    // The two passwords differ only in the trailing blank. If either were trimmed before the
    // comparison they would match and the error below would not appear.
    type(page, QStringLiteral("signupPassword"), QStringLiteral("secret1 "));
    type(page, QStringLiteral("signupConfirmPassword"), QStringLiteral("secret1"));
    click(page, QStringLiteral("signupPrimaryButton"));
    settle();
    EXPECT_EQ(
        fieldError(page, QStringLiteral("signupConfirmPassword")), QStringLiteral("Passwords do not match"));
    // type() selects the old text first, so this replaces the confirmation and does not add to it.
    // With the passwords equal, the click gets as far as the country check.
    type(page, QStringLiteral("signupConfirmPassword"), QStringLiteral("secret1 "));
    click(page, QStringLiteral("signupPrimaryButton"));
    settle();
    // No country list was given, so none is selected.
    EXPECT_TRUE(toasts.contains(QStringLiteral("error: Please select your country")))
        << toasts.join('|').toStdString();
    EXPECT_FALSE(states.contains(QStringLiteral("AuthLoading")));
}

TEST_F(AuthPagesTest, SignUpCountryBoxShowsTheFlagAndStandsLevelWithThePhoneField)
{
    // The lambda refers to this local object, so it is declared before the page and outlives it.
    const core::CountryService countries;
    services.countries = [&] { return countries.getCountries(); };
    auth::SignupPage page(services, nullptr, false, context());
    page.resize(600, 900);
    page.show();
    settle();
    auto *country = page.findChild<core::CraftedDropdownField *>(QStringLiteral("countryField"));
    auto *phone = page.findChild<core::CraftedTextFormField *>(QStringLiteral("signupPhoneField"));
    ASSERT_NE(country, nullptr);
    ASSERT_NE(phone, nullptr);
    // The box shows the bare code, and Ethiopia is selected without any pick by the user.
    EXPECT_EQ(country->triggerText(country->value()), QStringLiteral("ET"));

    // One box height, one top edge, one caption line; an error under the phone moves neither box.
    const auto top = [&](QWidget *w) { return w->mapTo(&page, QPoint(0, 0)).y(); };
    // The second round repeats the same checks with an error line under the phone. That line may
    // make the phone field taller, but it must not stretch the country box or push either top edge
    // down.
    for (const bool withError : {false, true}) {
        if (withError)
            phone->setErrorText(QStringLiteral("Please enter your phone number"));
        settle();
        EXPECT_EQ(country->height(), core::CraftedTextFormField::lineBoxHeight) << withError;
        EXPECT_EQ(top(country), top(phone)) << withError;
        // Climbs from the field through its parents until one of them has a caption as a direct
        // child, and gives -1 if none has. Searching deeper than direct children could return the
        // caption of a neighbouring field once the climb reaches a shared parent.
        const auto captionTop = [&](QWidget *w) {
            QLabel *caption = nullptr;
            for (; w && !caption; w = w->parentWidget())
                caption = w->findChild<QLabel *>(QStringLiteral("caption"), Qt::FindDirectChildrenOnly);
            return caption ? top(caption) : -1;
        };
        EXPECT_EQ(captionTop(country), captionTop(phone)) << withError;
    }
    // The fields' own border around it.
    EXPECT_EQ(country->options().borderColor, core::KitTheme::current().input.enabled.color);

    // The checks above need no flag drawings and have run by now; only the pixel checks below are
    // skipped.
    if (!QDir(QString::fromLatin1(core::FlagService::defaultFlagFolder)).exists())
        GTEST_SKIP() << "no flag drawings on this system";
    // Ethiopia's flag before the code: green above, red below, where the globe or text would be.
    const QImage shot = country->grab().toImage();
    // Both samples are taken at x = 16, five pixels above and five below the middle of the box.
    // The wanted channel must lead by more than 40, which leaves room for shading but rules out
    // grey: a pixel of 120, 120, 120 fails because 120 is not above 160.
    const int flagX = 12 + 4, middle = country->height() / 2;
    const QColor above = shot.pixelColor(flagX, middle - 5), below = shot.pixelColor(flagX, middle + 5);
    EXPECT_GT(above.green(), above.red() + 40) << above.name().toStdString();
    EXPECT_GT(below.red(), below.green() + 40) << below.name().toStdString();
}

// The dial code the number goes with stands inside the phone field, after its icon and before the
// typed digits; another country puts its own there. No line under the field repeats it.
TEST_F(AuthPagesTest, SignUpShowsTheDialCodeInsideThePhoneField)
{
    const core::CountryService countries;
    services.countries = [&] { return countries.getCountries(); };
    auth::SignupPage page(services, nullptr, false, context());
    page.resize(600, 900);
    page.show();
    settle();
    // The one shown: a rebuilt page lets the old fields go later.
    const auto phoneParts = [&] {
        core::CraftedTextFormField *field = nullptr;
        for (auto *candidate :
            page.findChildren<core::CraftedTextFormField *>(QStringLiteral("signupPhoneField")))
            if (candidate->isVisibleTo(&page))
                field = candidate;
        auto *prefix = field ? qobject_cast<auth::AuthPhonePrefix *>(field->prefix()) : nullptr;
        return std::pair {field, prefix};
    };
    auto [field, prefix] = phoneParts();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->dialCode(), QStringLiteral("+251"));
    QLineEdit *editor = page.findChild<QLineEdit *>(QStringLiteral("signupPhone"));
    // Inside the box, the digits start after it.
    EXPECT_TRUE(field->rect().contains(prefix->geometry())) << "within the field";
    // The digits may begin where the prefix ends but not under it. The width check after this
    // makes sure the room was not gained by squeezing the code.
    EXPECT_GE(editor->geometry().left(), prefix->geometry().right());
    EXPECT_GE(prefix->width(), prefix->sizeHint().width()) << "the code is not cut";
    EXPECT_EQ(editor->accessibleDescription(), QStringLiteral("Phone numbers start with +251"));
    // Searches the whole page, not just the lines near the field. The prefix must therefore show
    // its code by some means other than a visible QLabel containing it, or it would fail here
    // itself.
    for (const QLabel *label : page.findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("+251")))
            << label->text().toStdString();

    // Typed before the country changes, so the checks after the pick can tell whether the number
    // survives it.
    type(page, QStringLiteral("signupPhone"), QStringLiteral("911234567"));
    auto *country = page.findChild<auth::AuthCountryField *>();
    ASSERT_NE(country, nullptr);
    const std::optional<core::Country> found = countries.getCountryByCode(QStringLiteral("KE"));
    ASSERT_TRUE(found);
    const core::Country kenya = *found;
    ASSERT_TRUE(pickDropdownEntry(country->dropdown(), auth::AuthCountryField::listLabel(kenya)));
    settle();
    // Field and prefix are looked up again because the pick can rebuild the form, and the earlier
    // pointers would then belong to the one that was replaced.
    std::tie(field, prefix) = phoneParts();
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->dialCode(), kenya.dialCode);
    EXPECT_EQ(page.findChild<QLineEdit *>(QStringLiteral("signupPhone"))->text(), QStringLiteral("911234567"))
        << "the typed number stays";
    // The full number is the dial code directly followed by the typed digits, with no blank
    // between them.
    EXPECT_EQ(page.fullPhoneNumber(), kenya.dialCode + QStringLiteral("911234567"));

    // Without a folder for pictures the test ends here as passed, with all its checks done.
    if (screensFolder().isEmpty())
        return;
    ScreenOptions options;
    // Runs for each variant. The page takes its size, theme and language first, and settle() then
    // lets the rebuild finish so that the picture does not show a half-changed page.
    options.apply = [this, &page](const ScreenVariant &variant) {
        page.resize(variant.size);
        applyVariant(variant);
        settle();
    };
    // The count is fixed, so a change to the set of variants has to be followed here.
    EXPECT_EQ(writeScreens(page, QStringLiteral("signup-page"), options).size(), 8);
}

// The create kind needs the invited user, and std::nullopt stands for none. The page then has to
// hide its form and explain itself in a single toast.
TEST_F(AuthPagesTest, CreatePasswordWithoutTheInvitedUserShowsWhyOnce)
{
    auth::NewPasswordPage page(
        services, auth::NewPasswordPage::Kind::create, QString(), std::nullopt, context());
    page.show();
    settle();
    EXPECT_TRUE(page.showsUnavailable());
    EXPECT_EQ(page.findChild<QLineEdit *>(QStringLiteral("newPassword"))->isVisible(), false);
    // QStringList::count() counts entries equal to the whole text, so a toast repeated by a
    // rebuild would give 2 and fail.
    EXPECT_EQ(toasts.count(QStringLiteral(
                  "error: User information is missing. Please restart the invitation process.")),
        1);
}

// An empty reason stands for "none given" and is replaced by the default, while a given reason is
// shown word for word. Both are tried in English and then again in a second language.
TEST_F(AuthPagesTest, BlockedScreenShowsTheReasonOrTheDefault)
{
    for (const auto &[given, shown] :
        {std::pair {QString(), QStringLiteral("Your account has been suspended.")},
            std::pair {QStringLiteral("Unpaid invoices"), QStringLiteral("Unpaid invoices")}}) {
        bool exited = false;
        // The callback refers to the flag of this round and is set anew in each. It must not be
        // called after the round ends, which is why the second loop below leaves the exit button
        // alone.
        services.exitApplication = [&] { exited = true; };
        auth::BlockedUserScreen page(services, given, context());
        page.show();
        settle();
        EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("blockedReason"))->text(), shown);
        click(page, QStringLiteral("exitApplicationButton"));
        EXPECT_TRUE(exited);
    }
    // The default reason reads in the language in use; the backend's own reason as it was given.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // This list is built after the locale was changed, so tr() returns the default reason in the
    // new language.
    for (const auto &[given, shown] :
        {std::pair {QString(), SlangUtils::tr(QStringLiteral("accountSuspendedDefault"))},
            std::pair {QStringLiteral("Unpaid invoices"), QStringLiteral("Unpaid invoices")}}) {
        auth::BlockedUserScreen page(services, given, context());
        page.show();
        settle();
        EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("blockedReason"))->text(), shown);
        // Guards the expectation itself. If the translation fell back to English, the page and the
        // expected text would still agree, and only this line would notice.
        EXPECT_NE(shown, QStringLiteral("Your account has been suspended."));
    }
    // The locale outlives the fixture, and the other tests compare English texts, so it is put
    // back.
    runTask(LocaleSettings::setLocale(AppLocale::en));
}
// Texts that name a socket exception or a failed host lookup are replaced however short they are.
// For the rest the limit is inclusive: 200 characters are shown unchanged, and 201 give the fixed
// sentence.
TEST(SessionExpiryMessage, TechnicalOrLongTextsBecomeTheFixedSentence)
{
    const QString fixed = QStringLiteral("Your session has expired. Please log in again.");
    const std::vector<std::pair<QString, QString>> cases {
        {QStringLiteral("SocketException: connection reset"), fixed},
        {QStringLiteral("Failed host lookup: example"), fixed},
        {QString(200, u'a'), QString(200, u'a')},
        {QString(201, u'a'), fixed},
        {QStringLiteral("Your session expired while the app was inactive. Please log in again."),
            QStringLiteral("Your session expired while the app was inactive. Please log in again.")},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(auth::SessionTimeoutListener::shownMessage(given), shown) << given.left(40).toStdString();
}

// The session expires twice, first on the sign-in page, where a dialog would be pointless, and
// then on the home page, where it must appear. Its one button leads through AuthLoggingOut to
// AuthLogout.
TEST_F(AuthPagesTest, AnExpiredSessionAsksOnceAndItsOkSignsOut)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The listener reads the location through a callback, so assigning to this string is all it
    // takes to move the user to another page.
    QString location = QStringLiteral("/login");
    auth::SessionTimeoutListener listener(bloc,
        {[&] { return &window; }, [&] { return location; },
            [](const QString &key) { return SlangUtils::tr(key); }});
    authRepository.loginAnswers.push_back(
        core::Result<std::optional<auth::LoginResult>>(auth::LoginResult {user(QStringLiteral("u1"))}));
    bloc.add(auth::LoginRequested {QStringLiteral("u1@example.com"), QStringLiteral("secret1"), false});
    settle();
    bloc.add(auth::SessionExpiredEvent {});
    settle();
    ASSERT_TRUE(std::holds_alternative<auth::AuthSessionExpired>(bloc.state()));
    EXPECT_EQ(listener.expiryDialog(), nullptr) << "no dialog over the sign-in page";

    // The first expiry ended the session, so a second sign-in with an answer of its own is needed
    // before it can expire again.
    authRepository.loginAnswers.push_back(
        core::Result<std::optional<auth::LoginResult>>(auth::LoginResult {user(QStringLiteral("u1"))}));
    bloc.add(auth::LoginRequested {QStringLiteral("u1@example.com"), QStringLiteral("secret1"), false});
    settle();
    // Changed before the event is added, because the location at the time of the expiry decides
    // whether the dialog opens.
    location = QStringLiteral("/home");
    bloc.add(auth::SessionExpiredEvent {});
    settle();
    ASSERT_NE(listener.expiryDialog(), nullptr);
    // One button means that the user can only confirm; there is no way to stay in the expired
    // session.
    ASSERT_EQ(listener.expiryDialog()->actionButtons().size(), 1);
    QTest::mouseClick(listener.expiryDialog()->actionButtons().first(), Qt::LeftButton);
    // Waits for the state itself for up to two seconds, so the checks that follow do not depend on
    // how long the sign-out takes.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<auth::AuthLogout>(bloc.state()); }, 2000ms));
    // The bloc has already moved on to AuthLogout, so the passing state can only be found in the
    // recorded list.
    EXPECT_TRUE(states.contains(QStringLiteral("AuthLoggingOut")));
    settle();
    EXPECT_EQ(listener.signOutDialog(), nullptr) << "the progress goes with the sign-out";
}

TEST_F(AuthPagesTest, GuestOptionsLeaveOnlyWhenConfirmed)
{
    // Adopts a finished sign-in directly, without going through the login form. The assertion
    // below makes sure it really counts as a guest session before the page is tried.
    bloc.add(
        auth::AdoptAuthenticatedSessionRequested {auth::LoginResult {user(QStringLiteral("guest-1"))}, true});
    settle();
    ASSERT_TRUE(session.isGuest());
    auth::GuestAccountOptionsPage page(services, context());
    page.resize(1280, 720);
    page.show();
    settle();
    EXPECT_EQ(page.shell()->titleLabel()->text(), QStringLiteral("Leave guest mode"));
    const QStringList unread = unreadableControls(page);
    EXPECT_TRUE(unread.isEmpty()) << unread.join(QStringLiteral("; ")).toStdString();

    // Staying is tried first because leaving ends the guest session, after which the question
    // could not be asked again. The second round also shows that a declined dialog can be opened
    // once more.
    for (const bool leave : {false, true}) {
        click(page, QStringLiteral("signInToAnotherAccountButton"));
        settle();
        // Searched from the window, because the dialog need not be a child of the page.
        auto *dialog = page.window()->findChild<core::CraftedDialog *>(QStringLiteral("leaveGuestDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->actionButtons().size(), 3);
        // The first button stays and the third leaves. The middle one is not pressed in this test.
        QTest::mouseClick(dialog->actionButtons()[leave ? 2 : 0], Qt::LeftButton);
        // The condition is never true, so this simply lets 300 ms pass. In the round that stays
        // there is no new state to wait for, and a wrong sign-out needs time to show itself.
        waitUntil([] { return false; }, 300ms);
        settle();
        EXPECT_EQ(std::holds_alternative<auth::AuthLogout>(bloc.state()), leave);
        EXPECT_EQ(session.isGuest(), !leave);
    }
}

// Each press of the button must report exactly the fields that are wrong, and once they are right,
// the missing country and consent. The second half follows how the number to send is put together
// from the typed text and the chosen country.
TEST_F(AuthPagesTest, GoogleProfileChecksNamesAndPhoneAndAsksForConsent)
{
    core::Country ethiopia;
    ethiopia.code = QStringLiteral("ET");
    ethiopia.name = QStringLiteral("Ethiopia");
    ethiopia.dialCode = QStringLiteral("+251");
    services.countries = [ethiopia] { return QList<core::Country> {ethiopia}; };
    auth::GoogleProfilePage page(services, context());
    page.show();
    settle();
    struct Case {
        QString first;
        QString phone;
        QString firstError;
        QString phoneError;
    };
    const QString nameError = QStringLiteral("Enter a name (up to 100 characters).");
    const QString phoneError = QStringLiteral("Enter a valid phone number.");
    // The name of 101 characters is one over the limit, and three blanks count as no name. "12" is
    // too short for a phone number, while brackets, blanks and hyphens in the last row are
    // accepted.
    const std::vector<Case> cases {
        {QString(101, u'a'), QStringLiteral("911234567"), nameError, QString()},
        {QStringLiteral("   "), QStringLiteral("911234567"), nameError, QString()},
        {QStringLiteral("Almaz"), QStringLiteral("12"), QString(), phoneError},
        {QStringLiteral("Almaz"), QStringLiteral("+1 (555) 123-4567"), QString(), QString()},
    };
    // The last name stays valid throughout, so the result depends only on the first name and the
    // phone.
    page.findChild<QLineEdit *>(QStringLiteral("googleLastName"))->setText(QStringLiteral("Bekele"));
    for (const Case &c : cases) {
        page.findChild<QLineEdit *>(QStringLiteral("googleFirstName"))->setText(c.first);
        page.findChild<QLineEdit *>(QStringLiteral("googlePhone"))->setText(c.phone);
        // Cleared in every round so that the comparison after the loop sees only the toasts of the
        // last, valid row.
        toasts.clear();
        click(page, QStringLiteral("google-complete-account"));
        settle();
        EXPECT_EQ(fieldError(page, QStringLiteral("googleFirstName")), c.firstError) << c.first.toStdString();
        EXPECT_EQ(fieldError(page, QStringLiteral("googlePhone")), c.phoneError) << c.phone.toStdString();
    }
    // Valid fields, no country (none was pending) and no consent: the toast, nothing sent.
    EXPECT_EQ(toasts,
        QStringList {QStringLiteral(
            "error: Select your country and accept the Terms of Service and Privacy Policy.")});
    EXPECT_FALSE(states.contains(QStringLiteral("AuthGoogleLoading")));
    EXPECT_EQ(page.phoneToSend(), QStringLiteral("+1 (555) 123-4567")) << "a number with + goes as typed";
    page.findChild<QLineEdit *>(QStringLiteral("googlePhone"))->setText(QStringLiteral(" 911234567 "));
    EXPECT_EQ(page.phoneToSend(), QStringLiteral("911234567")) << "no country: no dial code to add";

    // The dial code that will go in front of the number stands in the phone field while it will,
    // and not once the number starts with "+".
    auto *prefix = page.findChild<auth::AuthPhonePrefix *>();
    ASSERT_NE(prefix, nullptr);
    // No dial code and an empty one both read as an empty string here, so one comparison covers
    // both.
    const auto dialCode = [&] { return prefix->dialCode().value_or(QString()); };
    EXPECT_EQ(dialCode(), QString());
    auto *country = page.findChild<auth::AuthCountryField *>();
    ASSERT_NE(country, nullptr);
    ASSERT_TRUE(pickDropdownEntry(country->dropdown(), auth::AuthCountryField::listLabel(ethiopia)));
    // With Ethiopia chosen, " 911234567 " loses its blanks and gets the code in front, giving
    // "+251911234567". Nothing was typed again: the pick alone changes the result.
    EXPECT_EQ(page.phoneToSend(), QStringLiteral("+251911234567"));
    EXPECT_EQ(dialCode(), QStringLiteral("+251"));
    auto *phone = page.findChild<QLineEdit *>(QStringLiteral("googlePhone"));
    EXPECT_TRUE(phone->accessibleDescription().contains(QStringLiteral("+251")));
    // A number that begins with "+" brings its own code. The prefix and the spoken description
    // must both go, or they would announce a +251 that is not sent.
    phone->setText(QStringLiteral("+1 555 123 4567"));
    EXPECT_EQ(dialCode(), QString());
    EXPECT_EQ(phone->accessibleDescription(), QString());
}

// A screen reader hears the agreement as it is shown, and finds each link as a link it can open.
TEST(AuthAgreementText, ReadsAsShownAndItsLinksAreLinkObjectsThatOpen)
{
    QStringList opened;
    // The first map gives each placeholder its visible label and the second the action it runs.
    // Both use the names found in the text as keys.
    auth::AgreementSplitPlaceholders line(core::KitTheme::current(),
        QStringLiteral("By logging in or registering, you have read and agreed to our {privacyPolicy} and "
                       "{termsOfService}"),
        {{QStringLiteral("privacyPolicy"), QStringLiteral("Privacy Policy")},
            {QStringLiteral("termsOfService"), QStringLiteral("Terms of Service")}},
        {{QStringLiteral("privacyPolicy"), [&] { opened << QStringLiteral("privacy"); }},
            {QStringLiteral("termsOfService"), [&] { opened << QStringLiteral("terms"); }}});
    line.resize(400, 80);
    line.show();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name),
        QStringLiteral("By logging in or registering, you have read and agreed to our Privacy Policy and "
                       "Terms of Service"));
    // Only the links are children; the plain words around them are read as part of the line's own
    // name.
    ASSERT_EQ(node->childCount(), 2);
    const QStringList names {QStringLiteral("Privacy Policy"), QStringLiteral("Terms of Service")};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *link = node->child(i);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(link->text(QAccessible::Name), names[i]);
        // Parent and index must agree in both directions, because a screen reader moves up from a
        // link and then on to its neighbour.
        EXPECT_EQ(link->parent(), node);
        EXPECT_EQ(node->indexOfChild(link), i);
        EXPECT_TRUE(line.rect().contains(line.linkRect(i))) << i;
        QAccessibleActionInterface *actions = link->actionInterface();
        ASSERT_NE(actions, nullptr);
        // Presses the link through the accessibility interface without a mouse. The order recorded
        // in opened then proves that each link runs its own action and not the other's.
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(opened, (QStringList {QStringLiteral("privacy"), QStringLiteral("terms")}));
}

TEST_F(AuthPagesTest, RebuildsKeepOneFormAndTheThemeChooserIsNamed)
{
    NoGuestRepository guests;
    auth::GuestAccountCubit guest(guests);
    auth::LoginPage page(services, guest, context());
    page.show();
    settle();
    // Each signal asks the page to build its texts anew. Three in a row, with no events handled
    // between them, would leave extra forms behind if a rebuild did not remove the one before.
    for (int i = 0; i < 3; ++i)
        emit environment.textsChanged();
    // Replaced widgets may be deleted only when events run, so the forms are counted after this.
    drainEvents();
    EXPECT_EQ(page.findChildren<core::CraftedForm *>().size(), 1);
    auto *theme = page.findChild<core::CraftedDropdownField *>(QStringLiteral("authThemeMode"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->accessibleName(), QStringLiteral("Theme"));
    EXPECT_EQ(theme->accessibleDescription(), QStringLiteral("System"));
}

// The sign-in page stays under the pages pushed over it; a sign-in finished up there is handed off
// by the page on top alone.
TEST_F(AuthPagesTest, ASignInFinishedOnAPageAboveIsHandedOffOnce)
{
    NoGuestRepository guests;
    auth::GuestAccountCubit guest(guests);
    router.addRoute(
        {.path = QStringLiteral("/login"), .page = [&](const routing::PageRequest &request) -> QWidget * {
             // The page gets the parent named in the request, so Qt deletes it together with that
             // parent.
             return new auth::LoginPage(services, guest, request.context, request.parent);
         }});
    router.addRoute(
        {.path = QStringLiteral("/signup"), .page = [&](const routing::PageRequest &request) -> QWidget * {
             return new auth::SignupPage(services, nullptr, false, request.context, request.parent);
         }});
    router.addRoute(
        {.path = QStringLiteral("/home"), .page = [](const routing::PageRequest &request) -> QWidget * {
             return new QWidget(request.parent);
         }});
    router.view()->resize(1280, 720);
    router.view()->show();
    router.start(QStringLiteral("/login"));
    // Navigation may finish later in the event loop, so the test waits for the location before it
    // pushes the next page on top.
    ASSERT_TRUE(waitUntil([&] { return router.location() == QStringLiteral("/login"); }, 2000ms));
    router.push(QStringLiteral("/signup"));
    ASSERT_TRUE(waitUntil([&] { return router.location() == QStringLiteral("/signup"); }, 2000ms));
    settle();
    authRepository.loginAnswers.push_back(
        core::Result<std::optional<auth::LoginResult>>(auth::LoginResult {user(QStringLiteral("u1"))}));
    // Added to the bloc directly, so neither page has started this sign-in itself. Both pages are
    // alive at this point, and both could react to the success.
    bloc.add(auth::LoginRequested {QStringLiteral("u1@example.com"), QStringLiteral("secret1"), false});
    settle();
    ASSERT_TRUE(waitUntil([&] { return router.location() == QStringLiteral("/home"); }, 2000ms));
    settle();
    // A second hand-off would add another "restore u1", so comparing the whole list is what proves
    // that it happened once.
    EXPECT_EQ(queueMoves, QStringList {QStringLiteral("restore u1")});
}

TEST_F(AuthPagesTest, EveryControlOfTheAccountPagesIsNamedAsItReads)
{
    NoGuestRepository guests;
    auth::GuestAccountCubit guest(guests);
    // Pages are stored as functions that make them, so each is built only when its turn comes and
    // no two exist at the same time.
    std::vector<std::pair<const char *, std::function<QWidget *()>>> pages {
        {"sign-in", [&]() -> QWidget * { return new auth::LoginPage(services, guest, context()); }},
        {"sign-up", [&]() -> QWidget * { return new auth::SignupPage(services, nullptr, false, context()); }},
        {"forgot password", [&]() -> QWidget * { return new auth::ForgotPasswordPage(services, context()); }},
        {"accept invite", [&]() -> QWidget * { return new auth::AcceptInvitePage(services, context()); }},
        {"verification",
            [&]() -> QWidget * {
                return new auth::EmailVerificationPage(
                    services, {QStringLiteral("u1@example.com"), QStringLiteral("Almaz")}, context());
            }},
        {"new password",
            [&]() -> QWidget * {
                // This kind resets the password of a known address, so it is given an email and no
                // invited user.
                return new auth::NewPasswordPage(services, auth::NewPasswordPage::Kind::reset,
                    QStringLiteral("u1@example.com"), std::nullopt, context());
            }},
        {"google profile", [&]() -> QWidget * { return new auth::GoogleProfilePage(services, context()); }},
        {"blocked",
            [&]() -> QWidget * { return new auth::BlockedUserScreen(services, QString(), context()); }},
    };
    for (auto &[name, make] : pages) {
        // The pages are made without a parent, so this pointer owns each one and deletes it at the
        // end of its round.
        std::unique_ptr<QWidget> page(make());
        page->resize(1280, 720);
        page->show();
        settle();
        const QStringList faults = unreadableControls(*page);
        // The loop goes on after a failure, so one run lists the unreadable controls of every
        // page, each under the page's name.
        EXPECT_TRUE(faults.isEmpty()) << name << ": " << faults.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace
