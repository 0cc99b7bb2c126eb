#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class CraftedTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override { Gallery::reset(); }
};

TEST_F(CraftedTextFieldTest, InitialValueOnlyLandsInAnEmptyField)
{
    auto *callers = new QLineEdit;
    callers->setText("12");
    core::CraftedTextFormField field({.initialValue = QString("15")}, callers);
    EXPECT_EQ(field.effectiveController(), callers);
    EXPECT_EQ(callers->text(), "12");

    core::CraftedTextFormField own({.initialValue = QString("15")});
    EXPECT_EQ(own.effectiveController()->text(), "15");
    EXPECT_EQ(own.effectiveController()->cursorPosition(), 2);
    own.effectiveController()->setText("typed");
    own.setInitialValue(QString("20"));
    EXPECT_EQ(own.effectiveController()->text(), "typed");
    own.effectiveController()->clear();
    own.setInitialValue(QString("21"));
    EXPECT_EQ(own.effectiveController()->text(), "21");

    // Switching from the caller's editor to none keeps its text.
    field.setController(nullptr);
    EXPECT_NE(field.effectiveController(), callers);
    EXPECT_EQ(field.effectiveController()->text(), "12");
    delete callers;
}

TEST_F(CraftedTextFieldTest, LoadingShowsTheSpinnerAndLocksTheField)
{
    core::CraftedTextFormField field({.suffixText = "ETB", .revealButton = true});
    field.resize(300, 44);
    field.show();
    auto *reveal = field.findChild<QToolButton *>("reveal");
    ASSERT_NE(reveal, nullptr);
    field.setLoading(true);
    EXPECT_FALSE(reveal->isVisible());
    EXPECT_TRUE(field.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(field.effectiveController()->isReadOnly());
    field.setLoading(false);
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_FALSE(field.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(CraftedTextFieldTest, SuffixPaddingAndRevealButton)
{
    core::CraftedTextFormField plain({.suffixText = "ETB"});
    plain.resize(300, 44);
    plain.show();
    auto *suffix = plain.findChildren<QLabel *>().front();
    EXPECT_EQ(plain.width() - (suffix->x() + suffix->width()), 12);

    core::CraftedTextFormField password({.revealButton = true});
    password.show();
    drainEvents();
    auto *reveal = password.findChild<QToolButton *>("reveal");
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(reveal->accessibleName(), "Show password");
    reveal->click();
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->accessibleName(), "Hide password");
}

// A password stays hidden from the first frame and through a change of editor.
TEST_F(CraftedTextFieldTest, APasswordStaysHiddenWhenItsEditorIsReplaced)
{
    auto *own = new QLineEdit;
    own->setText("secret");
    core::CraftedTextFormField password({.revealButton = true}, own);
    EXPECT_EQ(own->echoMode(), QLineEdit::Password);
    auto *next = new QLineEdit;
    next->setText("secret2");
    password.setController(next);
    EXPECT_EQ(next->echoMode(), QLineEdit::Password);
    password.setController(nullptr);
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Password);
    password.findChild<QToolButton *>("reveal")->click();
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Normal);
    delete own;
    delete next;
}

// The caller's editor is the caller's: replaced or with the field gone, it goes back to where it was.
TEST_F(CraftedTextFieldTest, TheCallersEditorOutlivesTheField)
{
    QWidget page;
    QPointer<QLineEdit> callers = new QLineEdit(&page);
    callers->setText("kept");
    QPointer<QLineEdit> loose = new QLineEdit;
    {
        core::CraftedTextFormField field({}, callers);
        EXPECT_EQ(callers->parentWidget(), &field);
        field.setController(loose);
        EXPECT_EQ(callers->parentWidget(), &page);
    }
    ASSERT_FALSE(callers.isNull());
    ASSERT_FALSE(loose.isNull());
    EXPECT_EQ(callers->text(), "kept");
    EXPECT_EQ(loose->parentWidget(), nullptr);
    delete loose.data();
}

TEST_F(CraftedTextFieldTest, ValidatorErrorShowsUnderTheField)
{
    core::CraftedTextFormField field({.validator = [](const QString &t) {
        return t.size() < 6 ? std::optional<QString>("Too short") : std::nullopt;
    }});
    field.effectiveController()->setText("abc");
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(field.errorText(), "Too short");
    field.effectiveController()->setText("abcdef");
    EXPECT_TRUE(field.validate());
}

TEST_F(CraftedTextFieldTest, SearchBarClearButtonFollowsTheText)
{
    auto *edit = new QLineEdit;
    core::CraftedSearchBar bar(edit, "search");
    bar.show();
    EXPECT_FALSE(bar.clearButton()->isVisible());
    QTest::keyClicks(edit, "a");
    EXPECT_TRUE(bar.clearButton()->isVisible());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(bar.clearButton()->isVisible());

    QStringList changes;
    bar.onChanged = [&](const QString &t) { changes << t; };
    edit->setText("abc");
    bar.clearButton()->click();
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(changes, QStringList {""});
    int cleared = 0;
    bar.onClear = [&] { ++cleared; };
    edit->setText("x");
    bar.clearButton()->click();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(changes.size(), 1); // onClear wins over onChanged
}

TEST_F(CraftedTextFieldTest, Gallery)
{
    Gallery::capture("text-fields", [] {
        auto *w = new QWidget;
        w->resize(380, 260);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(16, 16, 16, 16);
        col->addWidget(new core::CraftedLabel("search",
            new core::CraftedTextFormField({.hintText = core::kitText("typeToSearch"),
                .prefixIcon = core::KitIcon::search,
                .suffixText = "ETB"})));
        auto *loading = new core::CraftedTextFormField(
            {.initialValue = core::kitText("loadingContent"), .isLoading = true});
        col->addWidget(loading);
        auto *err = new core::CraftedTextFormField(
            {.initialValue = QString("abc"), .revealButton = true, .validator = [](const QString &) {
                 return std::optional<QString>(core::kitText("toastErrorDetail"));
             }});
        err->validate();
        col->addWidget(err);
        auto *bar = new core::CraftedSearchBar(new QLineEdit(core::kitText("noneOption")), "search");
        bar->setMinimumHeight(40);
        col->addWidget(bar);
        col->addStretch();
        return w;
    });
}

} // namespace
