/*
 * Drives text fields, forms, captions, a dropdown and a search bar as live widgets, and reads back
 * their text, geometry, focus and accessible names. Options go in at construction; the tests then
 * type, click or call setters and look at the inner editor as well as at the field around it.
 * Layout and focus changes can travel through the event loop, so several tests drain it or wait
 * before they measure. The theme is shared by the whole process, so the test that replaces it sets
 * a light one again at its end. The last test captures the controls on one page at two widths.
 */
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_form.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/contrast.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object per test, so what can carry over is state outside it. The
// reset runs in SetUp, so a test starts from it however the one before ended.
class CraftedTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override { Gallery::reset(); }
};

// An initial value is a default, not an assignment: it is taken when the editor is empty at that
// moment, both at construction and in setInitialValue(). Text that is already there, from the
// caller or typed, stays.
TEST_F(CraftedTextFieldTest, InitialValueOnlyLandsInAnEmptyField)
{
    auto *callers = new QLineEdit;
    callers->setText("12");
    // The caller's editor already holds "12", so "15" has nowhere to land.
    core::CraftedTextFormField field({.initialValue = QString("15")}, callers);
    EXPECT_EQ(field.effectiveController(), callers);
    EXPECT_EQ(callers->text(), "12");

    core::CraftedTextFormField own({.initialValue = QString("15")});
    EXPECT_EQ(own.effectiveController()->text(), "15");
    // Position 2 is behind both characters of "15", so typing goes on at the end of the value.
    EXPECT_EQ(own.effectiveController()->cursorPosition(), 2);
    own.effectiveController()->setText("typed");
    // "typed" blocks the "20"; after clear() the editor is empty again and the "21" goes in.
    own.setInitialValue(QString("20"));
    EXPECT_EQ(own.effectiveController()->text(), "typed");
    own.effectiveController()->clear();
    own.setInitialValue(QString("21"));
    EXPECT_EQ(own.effectiveController()->text(), "21");

    // Switching from the caller's editor to none keeps its text.
    field.setController(nullptr);
    // With no editor given the field falls back to one of its own, and the "12" is carried over
    // into it.
    EXPECT_NE(field.effectiveController(), callers);
    EXPECT_EQ(field.effectiveController()->text(), "12");
    // The editor remains the caller's after the switch, so the test frees it.
    delete callers;
}

// Loading has to stop both ways in: the mouse attribute lets clicks pass through the field and its
// children, and read-only stops the keys.
TEST_F(CraftedTextFieldTest, LoadingShowsTheSpinnerAndLocksTheField)
{
    core::CraftedTextFormField field({.suffixText = "ETB", .revealButton = true});
    field.resize(300, 44);
    // isVisible() is true only for a widget whose ancestors are shown too. Without this show() the
    // hidden button below would prove nothing.
    field.show();
    auto *reveal = field.findChild<QToolButton *>("reveal");
    ASSERT_NE(reveal, nullptr);
    field.setLoading(true);
    EXPECT_FALSE(reveal->isVisible());
    EXPECT_TRUE(field.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(field.effectiveController()->isReadOnly());
    field.setLoading(false);
    // Leaving the loading state has to bring the button and the mouse back, not just stop the
    // spinner.
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_FALSE(field.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(CraftedTextFieldTest, SuffixPaddingAndRevealButton)
{
    core::CraftedTextFormField plain({.suffixText = "ETB"});
    plain.resize(300, 44);
    plain.show();
    // Taking the first label relies on the suffix being the first QLabel among the field's
    // children.
    auto *suffix = plain.findChildren<QLabel *>().front();
    // x + width is the first pixel after the suffix, so this is the free space to its right. A
    // label 30 wide would have to start at 258: 300 - (258 + 30) = 12.
    EXPECT_EQ(plain.width() - (suffix->x() + suffix->width()), 12);

    core::CraftedTextFormField password({.revealButton = true});
    password.show();
    drainEvents();
    auto *reveal = password.findChild<QToolButton *>("reveal");
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Password);
    // The accessible name tells what the next click does, not the present state, so it has to
    // change together with the echo mode.
    EXPECT_EQ(reveal->accessibleName(), "Show password");
    reveal->click();
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->accessibleName(), "Hide password");
}

// A leading control sits at the start of the box, the text after it; when it grows (a longer dial
// code) the text moves along rather than under it.
TEST_F(CraftedTextFieldTest, APrefixControlLeadsTheTextAndMakesRoomAsItGrows)
{
    // Made without a parent; the field becomes its parent, so by Qt's ownership rule it is deleted
    // with the field and the test must not delete it.
    auto *prefix = new QLabel("+1");
    core::CraftedTextFormField field({.prefix = prefix});
    field.resize(300, 44);
    field.show();
    drainEvents();
    QLineEdit *editor = field.effectiveController();
    EXPECT_EQ(field.prefix(), prefix);
    EXPECT_EQ(prefix->parentWidget(), &field);
    EXPECT_EQ(prefix->x(), 8);
    // QRect::right() is the last pixel inside, hence the + 1; the 4 is the gap. A prefix 20 wide
    // at x 8 has right() 27, which puts the editor at 27 + 1 + 4 = 32.
    EXPECT_EQ(editor->x(), prefix->geometry().right() + 1 + 4);
    const int before = editor->x();
    prefix->setText("+251 (0)");
    // A new label text changes the size hint, and the layout follows through a posted event. The
    // position is therefore polled rather than read straight after setText().
    ASSERT_TRUE(waitUntil([&] { return editor->x() > before; }));
    EXPECT_EQ(prefix->width(), prefix->sizeHint().width());
    EXPECT_EQ(editor->x(), prefix->geometry().right() + 1 + 4);
    // A click on it still reaches the editor's box, not the prefix.
    EXPECT_TRUE(prefix->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A password stays hidden from the first frame and through a change of editor.
TEST_F(CraftedTextFieldTest, APasswordStaysHiddenWhenItsEditorIsReplaced)
{
    auto *own = new QLineEdit;
    own->setText("secret");
    core::CraftedTextFormField password({.revealButton = true}, own);
    // Read before any show(): the hiding must not depend on the field having been painted once.
    EXPECT_EQ(own->echoMode(), QLineEdit::Password);
    auto *next = new QLineEdit;
    next->setText("secret2");
    password.setController(next);
    EXPECT_EQ(next->echoMode(), QLineEdit::Password);
    // The field's own editor is a third one that was not there when the mode was first set, so it
    // has to receive the password mode as well.
    password.setController(nullptr);
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Password);
    // The button acts on the editor now in place, not on the one it was created with.
    password.findChild<QToolButton *>("reveal")->click();
    EXPECT_EQ(password.effectiveController()->echoMode(), QLineEdit::Normal);
    // Neither editor got a parent from the test and both have been replaced, so they are freed
    // here.
    delete own;
    delete next;
}

// The caller's editor is the caller's: replaced or with the field gone, it goes back to where it was.
TEST_F(CraftedTextFieldTest, TheCallersEditorOutlivesTheField)
{
    QWidget page;
    // A QPointer turns null when its object is destroyed, so the checks after the block can tell
    // whether the field took an editor along.
    QPointer<QLineEdit> callers = new QLineEdit(&page);
    callers->setText("kept");
    QPointer<QLineEdit> loose = new QLineEdit;
    {
        // The block covers both ways of giving an editor back: the first is replaced while the
        // field lives, the second is still in use when the field is destroyed at the closing
        // brace.
        core::CraftedTextFormField field({}, callers);
        EXPECT_EQ(callers->parentWidget(), &field);
        field.setController(loose);
        EXPECT_EQ(callers->parentWidget(), &page);
    }
    ASSERT_FALSE(callers.isNull());
    ASSERT_FALSE(loose.isNull());
    EXPECT_EQ(callers->text(), "kept");
    // This editor had no parent before, so it goes back to having none, and the test has to delete
    // it. The other one belongs to the page again and goes with it.
    EXPECT_EQ(loose->parentWidget(), nullptr);
    delete loose.data();
}

// The validator returns a message for a bad text and nullopt for a good one. "abc" has 3
// characters and fails; "abcdef" has exactly 6, the shortest length that passes.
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

// The box starts at minLines, grows with the text up to maxLines and then keeps its height while
// the text goes on growing.
TEST_F(CraftedTextFieldTest, MultilineGrowsToItsLimitThenScrolls)
{
    QWidget window;
    auto *l = new QVBoxLayout(&window);
    auto *note = new core::CraftedTextFormField({.hintText = "Note", .minLines = 2, .maxLines = 4});
    auto *next = new QLineEdit;
    l->addWidget(note);
    l->addWidget(next);
    l->addStretch();
    window.resize(320, 400);
    window.show();
    // focusWidget() reports a widget of the active window, so without this the focus check at the
    // end could not succeed.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(note->isMultiline());
    const int line = QFontMetrics(note->multilineEditor()->font()).lineSpacing();
    const int padding = 2 * int(core::KitTheme::current().input.paddingV);
    // Turns the height of the box back into whole text lines; the integer division drops leftover
    // pixels. With a line of 16 and a padding of 20, a height of 58 gives (58 - 20 - 6) / 16 = 2.
    auto boxLines = [&] { return (note->height() - padding - 6) / line; };
    drainEvents();
    EXPECT_EQ(boxLines(), 2);
    note->editor()->setFocus();
    QTest::keyClicks(note->editor(), "one");
    // With "one" this makes six lines, two more than the limit. The text must keep all six
    // although the box stops at four.
    for (const char *more : {"two", "three", "four", "five", "six"}) {
        QTest::keyClick(note->editor(), Qt::Key_Return);
        QTest::keyClicks(note->editor(), more);
    }
    drainEvents();
    EXPECT_EQ(note->text(), "one\ntwo\nthree\nfour\nfive\nsix");
    EXPECT_EQ(boxLines(), 4);
    // The neighbour has to be moved down by the growth instead of being covered by it.
    EXPECT_GE(next->y(), note->geometry().bottom());
    // Tab leaves the field instead of typing a tab.
    QTest::keyClick(note->editor(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
}

// The filter works while typing: a key whose result would break the limit or the pattern is
// dropped, and later keys still count.
TEST_F(CraftedTextFieldTest, LengthAndPatternFilterWhatIsTyped)
{
    // The name is printed when a row fails, since the loop runs the rows through the same check.
    struct Case {
        const char *name;
        core::CraftedTextFormField::Options options;
        const char *typed;
        const char *kept;
    };
    // The pattern has to match the whole text, or "\d*" would accept anything through an empty
    // match. In "12a3" the a is refused and the 3 still goes in, giving "123". The amount pattern
    // must also accept the unfinished "12." on the way; once "12.34" is reached, both decimals are
    // used up and the 5 is refused. Patterns for this option therefore have to allow half-typed
    // input.
    const Case cases[] = {
        {"at most 5", {.maxLength = 5}, "abcdefg", "abcde"},
        {"digits only", {.inputPattern = "\\d*"}, "12a3", "123"},
        {"amount", {.inputPattern = "\\d*(\\.\\d{0,2})?"}, "12.345", "12.34"},
        {"multi-line at most 5", {.maxLines = 3, .maxLength = 5}, "abcdefg", "abcde"},
        {"multi-line digits", {.maxLines = 3, .inputPattern = "[\\d\\n]*"}, "1b2", "12"},
    };
    for (const Case &c : cases) {
        core::CraftedTextFormField field(c.options);
        field.show();
        // editor() and text() serve single-line and multi-line fields alike, so the rows need no
        // separate code.
        QTest::keyClicks(field.editor(), c.typed);
        EXPECT_EQ(field.text(), c.kept) << c.name;
    }
}

// An error set from outside shows like the validator's, wraps in full on a narrow field, and the
// next field stands below it.
TEST_F(CraftedTextFieldTest, AnErrorFromOutsideWrapsAndPushesTheNextFieldDown)
{
    QWidget window;
    auto *l = new QVBoxLayout(&window);
    auto *email = new core::CraftedTextFormField({.hintText = "E-mail"});
    auto *next = new core::CraftedTextFormField({.hintText = "Name"});
    l->addWidget(email);
    l->addWidget(next);
    l->addStretch();
    // Narrow on purpose, so that the message needs more than one line.
    window.resize(220, 400);
    window.show();
    const QString error = core::kitText("toastErrorDetail");
    email->setErrorText(error);
    drainEvents();
    auto *label = email->findChild<QLabel *>("error");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(email->errorText(), error);
    EXPECT_TRUE(label->isVisible());
    EXPECT_GT(label->height(), QFontMetrics(label->font()).lineSpacing()); // wrapped, not cut
    // heightForWidth() is the height the wrapped text needs at this width; a smaller label would
    // cut off its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // The label's geometry is relative to its field and next->y() to the window, so the corner is
    // mapped before the two are compared.
    EXPECT_GE(next->y(), email->mapTo(&window, label->geometry().bottomLeft()).y());
    // The error is also the editor's description, so a screen reader can give it with the focused
    // editor.
    EXPECT_EQ(email->editor()->accessibleDescription(), error);
    email->setErrorText(std::nullopt);
    drainEvents();
    EXPECT_FALSE(label->isVisible());
    // The error's line must give its space back, leaving the bare box.
    EXPECT_EQ(email->height(), 44);
}

// Validation does not stop at the first failure: the note gets its error although the phone has
// already failed. "Abebe" passes, so the first invalid field is the second one added.
TEST_F(CraftedTextFieldTest, AFormShowsEveryErrorAndFocusesTheFirst)
{
    QWidget window;
    auto *l = new QVBoxLayout(&window);
    // The text is trimmed first, so one made of blanks counts as empty.
    auto required = [](const QString &t) {
        return t.trimmed().isEmpty() ? std::optional<QString>("Required") : std::nullopt;
    };
    auto *name = new core::CraftedTextFormField({.initialValue = QString("Abebe"), .validator = required});
    auto *phone = new core::CraftedTextFormField({.validator = required});
    auto *note = new core::CraftedTextFormField({.validator = required, .maxLines = 3});
    for (auto *f : {name, phone, note})
        l->addWidget(f);
    window.show();
    QApplication::setActiveWindow(&window);
    core::CraftedForm form;
    // The order of add() decides which failing field counts as first and gets the focus; here it
    // matches the order on the page.
    for (auto *f : {name, phone, note})
        form.add(f);
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(form.firstInvalid(), phone);
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), phone->editor());
    // A field that passes reports an empty string, not a missing value.
    EXPECT_EQ(name->errorText(), "");
    EXPECT_EQ(phone->errorText(), "Required");
    EXPECT_EQ(note->errorText(), "Required");
    phone->setText("0911");
    note->setText("Call after six");
    EXPECT_TRUE(form.validate());
    EXPECT_EQ(form.firstInvalid(), nullptr);
}

// A dropdown takes part in the form with its rule: its error shows under its field-like trigger and
// it takes the focus when it is the first invalid control.
TEST_F(CraftedTextFieldTest, AFormChecksADropdownToo)
{
    QWidget window;
    auto *l = new QVBoxLayout(&window);
    // No value is set here, so the dropdown hands the rule an invalid QVariant, and that is what
    // "Required" tests for.
    core::CraftedDropdownOptions o;
    o.items = {QString("Monthly"), QString("Weekly")};
    o.useNativeButton = true;
    o.hint = "kitNote";
    auto *period = new core::CraftedDropdownField(o);
    // Empty and without a validator: such a field passes, so it cannot be what makes the form
    // fail.
    auto *name = new core::CraftedTextFormField({.initialValue = QString("")});
    l->addWidget(period);
    l->addWidget(name);
    window.show();
    QApplication::setActiveWindow(&window);
    core::CraftedForm form;
    // A text field carries its validator in its options; for a dropdown the rule is handed to the
    // form.
    form.add(period,
        [](const QVariant &v) { return v.isValid() ? std::nullopt : std::optional<QString>("Required"); });
    form.add(name);
    const int before = period->height();
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(form.firstInvalid(), period);
    EXPECT_TRUE(period->options().hasError);
    EXPECT_EQ(period->options().errorText, "Required");
    EXPECT_GT(period->height(), before); // the error line under it
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), period);
    period->setValue(QString("Weekly"));
    // The error is cleared by this new validation, which runs the rule again on the chosen value.
    EXPECT_TRUE(form.validate());
    EXPECT_FALSE(period->options().hasError);
    EXPECT_EQ(period->value(), QVariant(QString("Weekly")));
}

// The caption takes a text key, so "search" becomes "Search". For a kit field the name goes to the
// inner editor, which is the widget that receives the focus; a plain line edit or a dropdown
// carries it itself.
TEST_F(CraftedTextFieldTest, TheCaptionNamesTheField)
{
    auto *field = new core::CraftedTextFormField({.hintText = "Type to search..."});
    auto *plain = new QLineEdit;
    core::CraftedLabel caption("search", field);
    core::CraftedLabel other("close", plain);
    EXPECT_EQ(caption.findChild<QLabel *>("caption")->buddy(), field);
    EXPECT_EQ(field->editor()->accessibleName(), "Search");
    EXPECT_EQ(plain->accessibleName(), "Close");
    core::CraftedDropdownOptions period;
    period.items = {QString("Monthly"), QString("Weekly")};
    period.value = QString("Monthly");
    auto *dropdown = new core::CraftedDropdownField(period);
    core::CraftedLabel fourth("kitNote", dropdown);
    EXPECT_EQ(dropdown->accessibleName(), "Note");
    // A field's own label wins over the caption.
    auto *labelled = new core::CraftedTextFormField({.labelText = "Phone"});
    core::CraftedLabel third("search", labelled);
    EXPECT_EQ(labelled->editor()->accessibleName(), "Phone");
}

// The clear button is there while the box holds text. A click empties the box and reports through
// one callback: onClear if it is set, otherwise onChanged with the empty text.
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
    // One entry, the empty string from the click: setText("abc") from code was not reported, while
    // the clearing was.
    EXPECT_EQ(changes, QStringList {""});
    int cleared = 0;
    bar.onClear = [&] { ++cleared; };
    edit->setText("x");
    bar.clearButton()->click();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(changes.size(), 1); // onClear wins over onChanged
}

TEST_F(CraftedTextFieldTest, SearchBarTextKeepsItsContrastWhenNotFocused)
{
    // The typed query stays readable once the focus has left the box, in both brightnesses and on
    // the fills the pages give it.
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        // The seed has to fit the brightness, so both are chosen together for the theme.
        const Theme theme = AppTheme::build(brightness, core::AppFont::uniformRoundedCondensed, false,
            brightness == Brightness::dark ? AppThemePalette::fallback().darkSeed
                                           : AppThemePalette::fallback().lightSeed);
        core::KitTheme::instance().setTheme(theme);
        for (const QRgb fill : {theme.scheme.surfaceContainerLowest, theme.scheme.surfaceContainerHigh}) {
            SCOPED_TRACE(QString("%1 on %2")
                             .arg(brightness == Brightness::dark ? "dark" : "light")
                             .arg(fill, 8, 16)
                             .toStdString());
            auto *edit = new QLineEdit;
            core::CraftedSearchBar bar(edit, "search");
            // The callback receives the theme but ignores it, so the bar is drawn on exactly the
            // fill that the contrast is measured against.
            bar.background = [fill](const Theme &) { return fill; };
            bar.resize(300, 48);
            bar.show();
            edit->setText("Bole");
            edit->clearFocus();
            // Rendering the bar once lets it settle its colours before the palette is read.
            bar.grab();
            // 4.5 to 1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrastRatio(edit->palette().color(QPalette::Text), QColor::fromRgba(fill)), 4.5);
        }
    }
    // The loop leaves the dark theme in the shared instance, so a light one is put back for
    // whatever runs next.
    core::KitTheme::instance().setTheme(AppTheme::light(
        core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().lightSeed));
}

TEST_F(CraftedTextFieldTest, Gallery)
{
    // 380 is below 500 and goes under "text-fields"; 560 gets the name with "-wide". The distinct
    // names keep the two captures apart.
    for (int width : {380, 560}) {
        Gallery::capture(width < 500 ? "text-fields" : "text-fields-wide", [width] {
            auto *w = new QWidget;
            auto *col = new QVBoxLayout(w);
            col->setContentsMargins(16, 16, 16, 16);
            col->addWidget(new core::CraftedLabel("search",
                new core::CraftedTextFormField({.hintText = core::kitText("typeToSearch"),
                    .prefixIcon = core::KitIcon::search,
                    .suffixText = "ETB"})));
            auto *loading = new core::CraftedTextFormField(
                {.initialValue = core::kitText("loadingContent"), .isLoading = true});
            col->addWidget(loading);
            // This validator fails for any text, so validate() brings up the error line whatever
            // the field holds.
            auto *err = new core::CraftedTextFormField(
                {.initialValue = QString("abc"), .revealButton = true, .validator = [](const QString &) {
                     return std::optional<QString>(core::kitText("toastErrorDetail"));
                 }});
            err->validate();
            col->addWidget(err);
            auto *note = new core::CraftedTextFormField({.initialValue
                = core::kitText("toastInfoDetail") + "\n" + core::kitText("toastWarningDetail"),
                .maxLines = 4});
            col->addWidget(new core::CraftedLabel("kitNote", note));
            auto *bar = new core::CraftedSearchBar(new QLineEdit(core::kitText("noneOption")), "search");
            bar->setMinimumHeight(40);
            col->addWidget(bar);
            col->addStretch();
            // Sized to its content once laid out at its width.
            w->resize(width, 400);
            w->show();
            drainEvents();
            // Wrapped lines make the needed height depend on the width, so the 400 above is just a
            // starting height.
            w->resize(width, col->totalHeightForWidth(width));
            return w;
        });
    }
}

} // namespace
