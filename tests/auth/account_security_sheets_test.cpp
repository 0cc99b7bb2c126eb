/*
 * Opens the password, e-mail and code sheets over a shown host widget and drives them as a user
 * would, typing into editors and clicking the submit button. Each check then reads what came of
 * it: an error text in the form, a toast, or the list of state names in which AuthLoading means
 * that a request left the form. The bloc, the state list, the toasts and settle() come from the
 * shared fixture. A sheet has to be opened and settled before the helpers can reach its form,
 * because they look it up again on each call.
 */
#include "auth_pages_fixture.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/tile_action_button.h"
#include "features/auth/presentation/widgets/account_security_sheets.h"
#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

class AccountSecuritySheetsTest : public AuthPagesFixture {
protected:
    AccountSecuritySheetsTest()
    {
        host.resize(1280, 720);
        host.show();
    }

    // The form of the sheet that is open (one that closes may still be on its way out).
    auth::AccountSecurityForm *form() const
    {
        // A form without a modal counts as open. With no open form the result is null, and type()
        // and submit() use it unchecked, so a sheet must be open before either is called.
        for (auto *found : host.findChildren<auth::AccountSecurityForm *>()) {
            const core::CraftedModal *modal = core::CraftedModal::of(found);
            if (!modal || !modal->isClosing())
                return found;
        }
        return nullptr;
    }
    QString error(const QString &editor) const
    {
        // Looks widgets up by object name: "newEmail" is sought as "newEmailField" first, then as
        // a label called "newEmailError".
        if (auto *field = host.findChild<core::CraftedTextFormField *>(editor + QStringLiteral("Field")))
            return field->errorText();
        // The code's boxes say it beneath them.
        auto *label = host.findChild<QLabel *>(editor + QStringLiteral("Error"));
        // A hidden label reads as no error. When neither widget exists the marker text comes back,
        // so a misspelt name fails even where an empty error is expected.
        return label ? (label->isVisible() ? label->text() : QString()) : QStringLiteral("<no field>");
    }
    void type(const QString &editor, const QString &text)
    {
        QLineEdit *edit = form()->editor(editor);
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_NE(edit, nullptr) << editor.toStdString();
        edit->setText(text);
    }
    void submit()
    {
        // Settling after the click lets the errors, states and toasts arrive before the caller
        // looks at them.
        QTest::mouseClick(form()->submitButton(), Qt::LeftButton);
        settle();
    }
    // The list only grows, so this stays true after one request until a test clears states.
    bool asked() const { return states.contains(QStringLiteral("AuthLoading")); }

    QWidget host;
};

TEST_F(AccountSecuritySheetsTest, ThePasswordFormRefusesWhatItsRulesRefuseAndSendsNothing)
{
    auth::showChangePasswordSheet(&host, bloc, context());
    settle();
    ASSERT_NE(form(), nullptr);
    struct Case {
        QString current, fresh, confirm;
        QString currentError, freshError, confirmError;
    };
    // Each row breaks one rule and keeps the others, so one field at most shows an error. "12345"
    // has five characters, one short of six, while its confirmation matches and stays silent.
    const std::vector<Case> refused {
        {QString(), QStringLiteral("secret1"), QStringLiteral("secret1"),
            QStringLiteral("Current password is required"), QString(), QString()},
        {QStringLiteral("old-one"), QString(), QString(), QString(),
            QStringLiteral("New password is required"), QString()},
        {QStringLiteral("old-one"), QStringLiteral("12345"), QStringLiteral("12345"), QString(),
            QStringLiteral("Password must be at least 6 characters"), QString()},
        // Long enough, but not the same; and an empty confirmation gets the same message.
        {QStringLiteral("old-one"), QStringLiteral("secret12"), QStringLiteral("secret13"), QString(),
            QString(), QStringLiteral("Passwords do not match")},
        {QStringLiteral("old-one"), QStringLiteral("secret12"), QString(), QString(), QString(),
            QStringLiteral("Passwords do not match")},
    };
    // All rows run in the same sheet, so an error left over from the row before would fail the
    // next one.
    for (const Case &c : refused) {
        type(QStringLiteral("currentPassword"), c.current);
        type(QStringLiteral("newPassword"), c.fresh);
        type(QStringLiteral("confirmNewPassword"), c.confirm);
        submit();
        EXPECT_EQ(error(QStringLiteral("currentPassword")), c.currentError);
        EXPECT_EQ(error(QStringLiteral("newPassword")), c.freshError) << c.fresh.toStdString();
        EXPECT_EQ(error(QStringLiteral("confirmNewPassword")), c.confirmError) << c.confirm.toStdString();
    }
    // One look after the loop covers all five rows, since a request from any of them would still
    // be in the list.
    EXPECT_FALSE(asked()) << states.join(u',').toStdString();
    EXPECT_EQ(form()->editor(QStringLiteral("newPassword"))->echoMode(), QLineEdit::Password);
}

TEST_F(AccountSecuritySheetsTest, AFailedChangeIsToldAndTheSheetKeepsWhatWasTyped)
{
    auth::showChangePasswordSheet(&host, bloc, context());
    settle();
    type(QStringLiteral("currentPassword"), QStringLiteral("old-one"));
    type(QStringLiteral("newPassword"), QStringLiteral("secret12"));
    type(QStringLiteral("confirmNewPassword"), QStringLiteral("secret12"));
    submit();
    EXPECT_TRUE(asked());
    // This controller has no account services: the failure comes back as the answer.
    EXPECT_TRUE(toasts.contains(QStringLiteral("error: Account services are not available.")))
        << toasts.join(u'|').toStdString();
    ASSERT_NE(form(), nullptr) << "the sheet stays open";
    EXPECT_EQ(form()->editor(QStringLiteral("newPassword"))->text(), QStringLiteral("secret12"));
    // An enabled button lets the user try again without reopening the sheet.
    EXPECT_TRUE(form()->submitButton()->isActionEnabled());
}

TEST_F(AccountSecuritySheetsTest, TheEmailFormTakesTheAccountRuleAndTheCodeFormOnlyCountsCharacters)
{
    auth::showChangeEmailSheet(&host, bloc, context());
    settle();
    // The password is filled in correctly each time, so only the address can stop the form.
    // "selam@example" has an at sign but no dot in its domain and is refused too.
    for (const QString &refused : {QString(), QStringLiteral("selam"), QStringLiteral("selam@example")}) {
        type(QStringLiteral("newEmail"), refused);
        type(QStringLiteral("currentPassword"), QStringLiteral("secret1"));
        submit();
        EXPECT_EQ(error(QStringLiteral("newEmail")), QStringLiteral("Please enter a valid email"))
            << refused.toStdString();
    }
    EXPECT_FALSE(asked());
    // Surrounding spaces and a plus sign are accepted. The password still holds "secret1" from the
    // loop.
    type(QStringLiteral("newEmail"), QStringLiteral("  name+tag@example.com "));
    submit();
    EXPECT_EQ(error(QStringLiteral("newEmail")), QString());
    EXPECT_TRUE(asked());

    // Forgets the AuthLoading of the e-mail request, which would otherwise make the later asked()
    // checks meaningless.
    states.clear();
    // The e-mail sheet has to go first, or form() could return its form in place of the code form.
    if (core::CraftedModal *modal = core::CraftedModal::of(form()))
        modal->pop();
    settle();
    auth::showEmailChangeCodeSheet(&host, bloc, context(), QStringLiteral("name+tag@example.com"));
    settle();
    ASSERT_NE(form(), nullptr);
    type(QStringLiteral("emailChangeCode"), QStringLiteral("12345"));
    submit();
    EXPECT_EQ(error(QStringLiteral("emailChangeCode")), QStringLiteral("Enter the 6-character code"));
    EXPECT_FALSE(asked());
    // Six letters pass the form's own check: the backend decides.
    type(QStringLiteral("emailChangeCode"), QStringLiteral("abcdef"));
    submit();
    EXPECT_TRUE(asked());
}

TEST_F(AccountSecuritySheetsTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "no screens folder";
    // Built again for each variant, so its texts and colours are the variant's.
    const auto shoot = [this](const QString &name, auto open) {
        // The opener is captured by value and run once for each variant that gets applied.
        ScreenOptions options;
        options.apply = [this, open](const ScreenVariant &variant) {
            // Closes the sheets of the previous variant and settles before anything changes. The
            // variant is applied before open(), because a sheet takes its texts and colours when
            // it is built.
            for (auto *old : host.findChildren<auth::AccountSecurityForm *>())
                if (core::CraftedModal *modal = core::CraftedModal::of(old))
                    modal->pop();
            settle();
            host.resize(variant.size);
            applyVariant(variant);
            open();
            settle();
        };
        writeScreens(host, name, options);
    };
    shoot(QStringLiteral("account-change-password"),
        [this] { auth::showChangePasswordSheet(&host, bloc, context()); });
    shoot(QStringLiteral("account-change-email"),
        [this] { auth::showChangeEmailSheet(&host, bloc, context()); });
    shoot(QStringLiteral("account-email-code"), [this] {
        auth::showEmailChangeCodeSheet(&host, bloc, context(), QStringLiteral("selam@example.com"));
    });
}

} // namespace
