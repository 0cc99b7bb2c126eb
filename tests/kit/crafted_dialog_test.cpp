/*
 * Drives the kit's dialogs with synthetic keys and clicks, then checks callbacks, geometry,
 * keyboard focus, text and rendered pixels. Most dialogs are opened over a local window with
 * CraftedDialog::open, which puts them inside a barrier widget; a few are built and measured
 * without one. A closed dialog is destroyed later through the event queue, so tests hold it in a
 * QPointer and run settle() before checking that it is gone. Live dialogs share a record of which
 * requests are already claimed, and that record outlives a test body, so tests vary the subtitle,
 * turn deduplication off or delete their dialogs. Gallery tests pass builder functions that return
 * a widget with its dialog already open.
 */
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_input_dialog.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Gives the tests a common start and end: Gallery is reset before a test, and widgets left waiting
// for deletion are destroyed after it, so that their claims and focus do not reach the next test.
class CraftedDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Gallery::reset(); }
    void TearDown() override
    {
        drainEvents();
        // Delivers pending deleteLater calls explicitly, because ordinary event processing can
        // leave them in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Title and message are fixed, so two calls with the same subtitle describe the same request.
// Tests that need separate dialogs alive together pass different subtitles; an empty one leaves
// the option unset.
core::CraftedDialogOptions confirmation(const QString &subtitle = {})
{
    core::CraftedDialogOptions o;
    o.title = "Delete property?";
    o.message = QString("This cannot be undone.");
    if (!subtitle.isEmpty())
        o.subtitle = subtitle;
    return o;
}

// Does the same work as TearDown but in the middle of a test, so that a QPointer to a closed
// dialog has turned null by the time it is checked.
void settle()
{
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CraftedDialogTest, IdenticalRequestsShowOnce)
{
    auto *first = new core::CraftedDialog(confirmation());
    core::CraftedDialogOptions sameButContent = confirmation();
    // Content and accent colour differ from the first request, yet the dialog still counts as its
    // duplicate: neither takes part in the comparison, while the subtitle does.
    sameButContent.content = new QLabel("other content");
    sameButContent.accentColor = 0xFF00FF00;
    QPointer<core::CraftedDialog> second = new core::CraftedDialog(sameButContent);
    QPointer<core::CraftedDialog> otherSubtitle = new core::CraftedDialog(confirmation("Two units"));
    core::CraftedDialogOptions free = confirmation();
    // Opting out lets this dialog stand beside the first one although their texts are identical.
    free.deduplicate = false;
    QPointer<core::CraftedDialog> undeduplicated = new core::CraftedDialog(free);
    // The flags are read before the event loop turns, because the duplicate destroys itself during
    // settle().
    EXPECT_FALSE(first->isDuplicate());
    EXPECT_TRUE(second->isDuplicate());
    EXPECT_FALSE(otherSubtitle->isDuplicate());
    EXPECT_FALSE(undeduplicated->isDuplicate());
    settle();
    EXPECT_TRUE(second.isNull()); // gone after one turn of the loop
    EXPECT_FALSE(otherSubtitle.isNull());

    // A duplicate's end does not free the first dialog's claim; the first dialog's end does.
    QPointer<core::CraftedDialog> third = new core::CraftedDialog(confirmation());
    EXPECT_TRUE(third->isDuplicate());
    settle();
    // Deleting the dialog directly, without closing it first, must release the claim as well.
    delete first;
    // The undeduplicated dialog with the same text is still alive here, so this also shows that
    // such a dialog holds no claim of its own.
    QPointer<core::CraftedDialog> again = new core::CraftedDialog(confirmation());
    EXPECT_FALSE(again->isDuplicate());
    delete again;

    // A dialog closed frees its claim at once, before its deletion comes round: the same question
    // asked again right after is shown.
    QPointer<core::CraftedDialog> closing = new core::CraftedDialog(confirmation());
    // The dialog was never shown, so the key is sent straight to it rather than to a focus widget.
    QTest::keyClick(closing.data(), Qt::Key_Escape);
    QPointer<core::CraftedDialog> reopened = new core::CraftedDialog(confirmation());
    EXPECT_FALSE(reopened->isDuplicate());
    settle();
    EXPECT_TRUE(closing.isNull());
    // The turn of the loop that destroys the closed dialog must leave its successor alone.
    EXPECT_FALSE(reopened.isNull());
    // These dialogs were never opened and have no parent to delete them. Leaving the reopened one
    // alive would also keep the claim on the plain confirmation, and the next test's first dialog
    // would be a duplicate.
    delete reopened;
    delete otherSubtitle;
    delete undeduplicated;
}

TEST_F(CraftedDialogTest, ButtonLayoutThresholds)
{
    // 248 is the smallest width that holds the pair: two buttons of 120 take 240 and leave 8
    // between them. One unit less stacks them.
    EXPECT_TRUE(core::DialogLayout::defaultButtonsSideBySide(248));
    EXPECT_FALSE(core::DialogLayout::defaultButtonsSideBySide(247));
    // For three actions the change from row to column lies somewhere between 460 and 470. With no
    // actions there is no row, whatever the width.
    EXPECT_TRUE(core::DialogLayout::customActionsInRow(470, 3));
    EXPECT_FALSE(core::DialogLayout::customActionsInRow(460, 3));
    EXPECT_FALSE(core::DialogLayout::customActionsInRow(1000, 0));

    // A card 266 wide (border 1 and padding 8 a side) leaves 248 for the buttons: side by side, cancel on the
    // left.
    core::CraftedDialog wide(confirmation());
    wide.resize(266, 300);
    wide.show();
    // A minimum size hint above 266 would silently override the resize and make the checks below
    // meaningless, so the test stops here and prints that hint.
    ASSERT_EQ(wide.width(), 266) << wide.minimumSizeHint().width();
    EXPECT_EQ(wide.cancelButton()->y(), wide.confirmButton()->y());
    EXPECT_LT(wide.cancelButton()->x(), wide.confirmButton()->x());
    EXPECT_EQ(wide.confirmButton()->width(), 120);
    // The first dialog is still alive, so a different subtitle keeps this one from being its
    // duplicate. At 265 the buttons get 265 - 18 = 247, one short of the threshold.
    core::CraftedDialog narrow(confirmation("narrow"));
    narrow.resize(265, 300);
    narrow.show();
    EXPECT_LT(narrow.confirmButton()->y(), narrow.cancelButton()->y()); // confirm on top
}

TEST_F(CraftedDialogTest, DefaultActionsCloseAndConfirmCanBeDisabled)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    int cancelled = 0, confirmed = 0;
    core::CraftedDialogOptions o = confirmation("actions");
    o.confirmEnabled = false;
    o.onCancel = [&] { ++cancelled; };
    o.onConfirm = [&] { ++confirmed; };
    QPointer<core::CraftedDialog> d = new core::CraftedDialog(o);
    core::CraftedDialog::open(d, &window);
    // No button texts were set in the options, so these are the defaults.
    EXPECT_EQ(d->confirmButton()->text(), "OK");
    EXPECT_EQ(d->cancelButton()->text(), "Cancel");
    EXPECT_FALSE(d->confirmButton()->isEnabled());
    // Qt drops clicks on a disabled button. The dialog therefore stays open, which the click on
    // Cancel below depends on.
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, 0);
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    // The callback has run by the time the click returns; only the destruction of the dialog waits
    // for settle().
    EXPECT_EQ(cancelled, 1);
    settle();
    EXPECT_TRUE(d.isNull());
}

TEST_F(CraftedDialogTest, EmptyActionListAndCompactHeader)
{
    core::CraftedDialogOptions o;
    // A list that is set but empty differs from no list at all: the unset option gives the default
    // Cancel and Confirm pair, this one gives no buttons.
    o.actions = QList<core::DialogAction> {};
    core::CraftedDialog d(o);
    EXPECT_TRUE(d.actionButtons().isEmpty());
    // The row is found by its object name and still exists without buttons, so it must collapse to
    // zero height rather than leave a gap.
    EXPECT_EQ(d.findChild<QWidget *>("actions")->height(), 0);
    // Without a title the label is not created at all, instead of being created empty.
    EXPECT_EQ(d.findChild<QLabel *>("title"), nullptr);
    // The accent falls back to the scheme's primary.
    EXPECT_EQ(d.accent(), core::KitTheme::current().scheme.primary);
}

TEST_F(CraftedDialogTest, InputDialogHandsOverTheTrimmedText)
{
    QString submitted;
    QPointer<core::CraftedDialog> d
        = core::craftedInputDialog("send", "", [&](const QString &t) { submitted = t; });
    // The helper returns the base dialog type, so the editor has to be looked up by its object
    // name.
    auto *edit = d->findChild<QPlainTextEdit *>("input");
    ASSERT_NE(edit, nullptr);
    // Two leading spaces, a trailing space and a line break must be gone on submission, while the
    // space between the words stays.
    edit->setPlainText("  rent is due \n");
    EXPECT_EQ(d->confirmButton()->text(), "Send");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(submitted, "rent is due");
    settle();
    EXPECT_TRUE(d.isNull());
}

// The caller's document, pre-filled: Send closes the dialog before handing over the trimmed text,
// Cancel hands over nothing, and the document is still the caller's afterwards.
TEST_F(CraftedDialogTest, InputDialogOnTheCallersDocument)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Without an active window QApplication::focusWidget() is null and the focus check below could
    // not succeed.
    QApplication::setActiveWindow(&window);
    for (bool send : {true, false}) {
        // The document lives on the stack for one round, so it must outlive the dialog whose
        // editor uses it; the settle() at the end of the round destroys the dialog first.
        QTextDocument document("  Rent for March is due.\n ");
        // An optional tells a callback that never ran from one that was handed empty text.
        std::optional<QString> submitted;
        // Starts as true so that, in the Send round, a callback that never ran fails the check as
        // well as one that ran while the dialog was showing.
        bool shownAtSubmit = true;
        // The callback needs the dialog, whose address is not known until its constructor returns.
        // It captures this pointer by reference, and the pointer is filled in just afterwards.
        QPointer<core::CraftedInputDialog> guard;
        auto *dialog = new core::CraftedInputDialog("send", &document, [&](const QString &t) {
            submitted = t;
            shownAtSubmit = guard && guard->isVisible();
        });
        guard = dialog;
        core::CraftedDialog::open(dialog, &window);
        drainEvents();
        // Opening must put the cursor into the editor, so that the user can type without a click.
        EXPECT_EQ(QApplication::focusWidget(), dialog->editor());
        EXPECT_EQ(dialog->editor()->document(), &document);
        EXPECT_EQ(dialog->confirmButton()->text(), "Send");
        EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
        EXPECT_EQ(dialog->maximumWidth(), 520);
        QTest::mouseClick(send ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(submitted, send ? std::optional<QString>("Rent for March is due.") : std::nullopt);
        if (send) {
            EXPECT_FALSE(shownAtSubmit);
        }
        // Trimming works on a copy of the text: the spaces and the line break are still in the
        // document after both rounds.
        EXPECT_EQ(document.toPlainText(), "  Rent for March is due.\n ");
    }
}

// Enter writes a new line; the box grows to four lines and then scrolls.
TEST_F(CraftedDialogTest, InputDialogGrowsToFourLines)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    QTextDocument document;
    auto *dialog = new core::CraftedInputDialog("send", &document, [](const QString &) {});
    core::CraftedDialog::open(dialog, &window);
    drainEvents();
    QPlainTextEdit *edit = dialog->editor();
    // The height is measured while the document is empty and serves as the base for the growth
    // checks.
    const int oneLine = edit->height();
    QTest::keyClicks(edit, "one");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "two");
    drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(document.toPlainText(), "one\ntwo");
    // The difference between the two heights is what one more line adds, which keeps the test
    // independent of the font.
    const int twoLines = edit->height();
    EXPECT_GT(twoLines, oneLine);
    for (const char *more : {"three", "four", "five", "six"}) {
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, more);
    }
    drainEvents();
    // Six lines have been typed, but the height stops at the first line plus three more. With
    // heights of 40 and 60, for example, it would be 40 + 3 * 20 = 100.
    EXPECT_EQ(edit->height(), oneLine + 3 * (twoLines - oneLine));
    // The document is declared after the window and so is destroyed before it. Closing here keeps
    // the editor from outliving the document it shows.
    dialog->dismiss();
    settle();
}

TEST_F(CraftedDialogTest, Gallery)
{
    Gallery::capture("dialog", [] {
        auto *w = new QWidget;
        w->resize(560, 360);
        core::CraftedDialogOptions o;
        o.title = core::kitText("search");
        o.message = QString("toastWarningDetail");
        o.subtitle = core::kitText("toastInfoDetail");
        o.icon = core::KitIcon::warning;
        o.showCloseButton = true;
        // Another live dialog with the same texts would otherwise make this one a duplicate, and
        // it would remove itself from the picture.
        o.deduplicate = false;
        core::CraftedDialog::open(new core::CraftedDialog(o), w);
        return w;
    });
    // The two widths lie on either side of the 500 that selects the picture's name, so each gets
    // its own.
    for (int width : {560, 380}) {
        Gallery::capture(width > 500 ? "input-dialog" : "input-dialog-narrow", [width] {
            auto *w = new QWidget;
            w->resize(width, 420);
            w->show();
            core::CraftedDialog::open(
                core::craftedInputDialog("send",
                    core::kitText("toastInfoDetail") + "\n" + core::kitText("toastWarningDetail"),
                    [](const QString &) {}),
                w);
            return w;
        });
    }
}

// A backdrop of one-pixel columns, alternately black and white: sharp everywhere until blurred.
class StripedBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Neighbouring columns differ by the full 255 grey levels, so how much of that difference
    // survives in a screenshot tells sharp from blurred.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); ++x)
            p.fillRect(x, 0, 1, height(), x % 2 ? Qt::white : Qt::black);
    }
};

// A clear card (it shows what lies behind it) opened over the window.
core::CraftedDialog *openClearCard(QWidget &window)
{
    core::CraftedDialogOptions o;
    // Zero alpha leaves nothing of the card's own colour over the backdrop, so samples inside it
    // show the blurred window.
    o.backgroundColor = 0x00000000;
    o.showActions = false;
    // An empty widget of fixed size gives the card a wide area without text or buttons, where
    // pixels can be sampled undisturbed.
    auto *room = new QWidget;
    room->setFixedSize(300, 160);
    o.content = room;
    auto *d = new core::CraftedDialog(o);
    core::CraftedDialog::open(d, &window);
    // Lets layout and painting finish, so that callers can read the card's geometry and grab the
    // window at once.
    drainEvents();
    return d;
}

// The coordinates must lie inside the image; they are not checked here.
int greyOf(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

TEST_F(CraftedDialogTest, KeyboardEnterPressesAndEscapeCancels)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    enum class Focus { dialog, cancel };
    // The name doubles as the dialog's subtitle, which keeps the requests distinct, and as the
    // message on failure. The two numbers are the expected counts of callback runs.
    struct Case {
        const char *name;
        Qt::Key key;
        Focus focus;
        bool confirmEnabled;
        int confirmed, cancelled;
    };
    const Case cases[] = {
        {"enter confirms", Qt::Key_Return, Focus::dialog, true, 1, 0},
        {"keypad enter confirms", Qt::Key_Enter, Focus::dialog, true, 1, 0},
        {"enter presses the focused button", Qt::Key_Return, Focus::cancel, true, 0, 1},
        {"enter leaves a disabled confirm alone", Qt::Key_Return, Focus::dialog, false, 0, 0},
        {"escape cancels", Qt::Key_Escape, Focus::dialog, true, 0, 1},
        {"escape cancels from a button", Qt::Key_Escape, Focus::cancel, true, 0, 1},
    };
    for (const Case &c : cases) {
        int confirmed = 0, cancelled = 0;
        core::CraftedDialogOptions o = confirmation(c.name);
        o.confirmEnabled = c.confirmEnabled;
        o.onConfirm = [&] { ++confirmed; };
        o.onCancel = [&] { ++cancelled; };
        QPointer<core::CraftedDialog> d = new core::CraftedDialog(o);
        core::CraftedDialog::open(d, &window);
        if (c.focus == Focus::cancel)
            d->cancelButton()->setFocus();
        // When no widget has the focus the key goes to the dialog itself. The check that follows
        // stops the test if the focus is still outside the dialog, where the key would prove
        // nothing.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : d.data();
        ASSERT_TRUE(d->isAncestorOf(target) || target == d) << c.name;
        QTest::keyClick(target, c.key);
        EXPECT_EQ(confirmed, c.confirmed) << c.name;
        EXPECT_EQ(cancelled, c.cancelled) << c.name;
        settle();
        // The dialog must be gone exactly when one of the callbacks was expected. For the disabled
        // confirm the sum is 0, so it must still be there.
        EXPECT_EQ(d.isNull(), c.confirmed + c.cancelled > 0) << c.name;
        // Removes the dialog that stayed open, so that its barrier does not cover the window in
        // the next round.
        if (d)
            delete d->parentWidget(); // the barrier with the dialog it holds
    }

    // Custom actions: Enter presses the one primary action.
    int primary = 0, other = 0;
    core::CraftedDialogOptions o = confirmation("custom");
    // The last field marks the primary action. It is the second entry here, so an Enter that
    // simply pressed the first button would be noticed.
    o.actions = QList<core::DialogAction> {
        {"Later", 0, [&] { ++other; }, false}, {"Open", 0, [&] { ++primary; }, true}};
    QPointer<core::CraftedDialog> d = new core::CraftedDialog(o);
    core::CraftedDialog::open(d, &window);
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(other, 0);
}

// Confirm, Cancel, Escape and a click on the barrier give the keyboard back to the control that
// opened the dialog, not to the window's first control.
TEST_F(CraftedDialogTest, ClosingGivesTheFocusBackToItsOpener)
{
    QWidget window;
    window.resize(800, 600);
    auto *column = new QVBoxLayout(&window);
    auto *toggle = new QPushButton("Menu");
    // The opener is second in the column, so focus that merely fell to the first control would
    // land on the other button and fail the test.
    auto *opener = new QPushButton("Delete");
    column->addWidget(toggle);
    column->addWidget(opener);
    window.show();
    QApplication::setActiveWindow(&window);
    enum class Way { confirm, cancel, escape, barrier };
    for (Way way : {Way::confirm, Way::cancel, Way::escape, Way::barrier}) {
        opener->setFocus();
        drainEvents();
        // The rounds repeat one identical request, which works because the previous dialog has
        // closed and given up its claim.
        QPointer<core::CraftedDialog> d = new core::CraftedDialog(confirmation());
        core::CraftedDialog::open(d, opener, true);
        drainEvents();
        // If the focus had never left the opener, the final check would pass without proving
        // anything.
        ASSERT_TRUE(d->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == d);
        switch (way) {
        case Way::confirm:
            d->confirmButton()->setFocus();
            // Space presses the focused button, so this round closes the dialog by keyboard with
            // the focus on one of its own buttons.
            QTest::keyClick(d->confirmButton(), Qt::Key_Space);
            break;
        case Way::cancel:
            d->cancelButton()->click();
            break;
        case Way::escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Way::barrier:
            // The dialog's parent is the barrier, and the point (2, 2) is in its corner, well away
            // from the card.
            QTest::mouseClick(d->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
            break;
        }
        settle();
        EXPECT_TRUE(d.isNull()) << int(way);
        EXPECT_EQ(QApplication::focusWidget(), opener) << int(way);
    }
}

TEST_F(CraftedDialogTest, BlurFollowsAGaussianOfSigmaSix)
{
    // A sharp edge between white and black: blurred, its profile is the normal distribution's.
    QImage edge(120, 8, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < edge.width(); ++x)
        for (int y = 0; y < edge.height(); ++y)
            edge.setPixel(x, y, x < 60 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage blurred = core::KitPaint::gaussianBlur(edge, 6);
    // Pixel 60 + d sits d + 0.5 to the right of the edge.
    const struct {
        int x;
        double fraction;
    } samples[] = {{59, 0.533}, {60, 0.467}, {66, 0.136}, {72, 0.019}, {53, 0.864}, {30, 1.0}, {100, 0.0}};
    for (const auto &sample : samples)
        EXPECT_NEAR(qRed(blurred.pixel(sample.x, 4)), 255 * sample.fraction, 2.5) << sample.x;
    // Row 4 is within one sigma of the top and bottom borders, so counting the outside as
    // transparent would lower the alpha here.
    EXPECT_EQ(qAlpha(blurred.pixel(100, 4)), 255); // opaque stays opaque
}

TEST_F(CraftedDialogTest, BackdropIsBlurredUnderTheCardOnly)
{
    QWidget window;
    window.resize(700, 500);
    auto *backdrop = new StripedBackdrop(&window);
    backdrop->setGeometry(window.rect());
    window.show();
    auto *d = openClearCard(window);
    const QImage shot = window.grab().toImage();
    // The geometry is relative to the barrier. Using it on the screenshot requires the barrier to
    // start at the window's corner and one image pixel per unit.
    const QRect card = d->geometry();
    const int y = card.center().y();
    // Inside the card, away from its border, neighbouring columns are one grey.
    for (int x = card.left() + 30; x < card.left() + 60; ++x)
        EXPECT_LE(std::abs(greyOf(shot, x, y) - greyOf(shot, x + 1, y)), 6) << x;
    // Beside the card the stripes stay sharp under the dimming.
    EXPECT_GE(std::abs(greyOf(shot, card.left() - 20, y) - greyOf(shot, card.left() - 19, y)), 60);
    // The same holds above the card, so the blur is bounded vertically too. Dimming shrinks the
    // contrast of 255, and 60 is the least that still counts as sharp.
    EXPECT_GE(std::abs(greyOf(shot, card.center().x(), card.top() - 10)
                  - greyOf(shot, card.center().x() + 1, card.top() - 10)),
        60);
}

// A window of one colour, the theme's own.
class ThemedBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is read at painting time, so a repaint after a theme change shows the new
        // one.
        QPainter(this).fillRect(rect(), core::qc(core::KitTheme::current().scheme.primary));
    }
};

// The blurred window behind a clear card is taken again when the window under it is drawn anew in
// another theme: it shows as behind a card opened in that theme.
TEST_F(CraftedDialogTest, TheBackdropFollowsANewTheme)
{
    QWidget window;
    window.resize(700, 500);
    auto *backdrop = new ThemedBackdrop(&window);
    backdrop->setGeometry(window.rect());
    window.show();
    // Takes a fresh screenshot on each call and reads the centre of the card, where the clear card
    // shows the backdrop.
    const auto middle
        = [&](core::CraftedDialog *d) { return window.grab().toImage().pixel(d->geometry().center()); };
    QPointer<core::CraftedDialog> before = openClearCard(window);
    const QRgb light = middle(before);
    core::KitTheme::instance().setTheme(
        AppTheme::dark(core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().darkSeed));
    // The repaint and the renewed blur happen through the event loop, so the next screenshot has
    // to wait for them.
    drainEvents();
    const QRgb followed = middle(before);
    delete before->parentWidget(); // the barrier with the dialog it holds
    // This card is the reference, built entirely in the new theme. The first one was removed
    // before, so that its dimming does not add to this one's.
    QPointer<core::CraftedDialog> after = openClearCard(window);
    const QRgb dark = middle(after);
    // With equal colours in both themes a stale backdrop would pass the comparison below.
    EXPECT_NE(light, dark) << "the window's colour differs between the themes";
    // The three channel differences are summed, and a total of 3 leaves room for rounding.
    EXPECT_LE(std::abs(qRed(followed) - qRed(dark)) + std::abs(qGreen(followed) - qGreen(dark))
            + std::abs(qBlue(followed) - qBlue(dark)),
        3);
    delete after->parentWidget();
}

TEST_F(CraftedDialogTest, GalleryFrostedCard)
{
    Gallery::capture("dialog-frosted", [] {
        auto *w = new QWidget;
        w->resize(560, 360);
        // Something behind the card to blur: coloured bands and a line of text.
        auto *bands = new QLabel(w);
        bands->setGeometry(w->rect());
        QPixmap picture(w->size());
        picture.fill(Qt::white);
        {
            // The inner block ends the painter before the pixmap is handed to the label.
            QPainter p(&picture);
            const QColor colours[] = {QColor(0xE5, 0x39, 0x35), QColor(0x1E, 0x88, 0xE5),
                QColor(0x43, 0xA0, 0x47), QColor(0xFD, 0xD8, 0x35)};
            // Fourteen steps of 40 cover the width of 560: a band of 20, then 20 of white, with
            // the four colours taken in turn.
            for (int i = 0; i < 14; ++i)
                p.fillRect(i * 40, 0, 20, w->height(), colours[i % 4]);
            p.setFont(core::KitTheme::current().text.titleLarge.font());
            p.drawText(QRect(0, 0, w->width(), w->height()), Qt::AlignCenter, "Green Park - Block A");
        }
        bands->setPixmap(picture);
        core::CraftedDialogOptions o;
        o.title = core::kitText("search");
        o.message = QString("toastWarningDetail");
        o.icon = core::KitIcon::warning;
        // At an opacity of 0.72 a little over a quarter of the blurred backdrop shows through the
        // card.
        o.backgroundColor = colors::withAlpha(core::KitTheme::current().scheme.surfaceContainerLow, 0.72);
        o.deduplicate = false;
        core::CraftedDialog::open(new core::CraftedDialog(o), w);
        return w;
    });
}

} // namespace
