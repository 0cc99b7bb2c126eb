#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CraftedDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Gallery::reset(); }
    void TearDown() override
    {
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

CraftedDialogOptions confirmation(const QString &subtitle = {})
{
    CraftedDialogOptions o;
    o.title = "Delete property?";
    o.message = QString("This cannot be undone.");
    if (!subtitle.isEmpty())
        o.subtitle = subtitle;
    return o;
}

void settle()
{
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CraftedDialogTest, IdenticalRequestsShowOnce)
{
    auto *first = new CraftedDialog(confirmation());
    CraftedDialogOptions sameButContent = confirmation();
    sameButContent.content = new QLabel("other content");
    sameButContent.accentColor = 0xFF00FF00;
    QPointer<CraftedDialog> second = new CraftedDialog(sameButContent);
    QPointer<CraftedDialog> otherSubtitle = new CraftedDialog(confirmation("Two units"));
    CraftedDialogOptions free = confirmation();
    free.deduplicate = false;
    QPointer<CraftedDialog> undeduplicated = new CraftedDialog(free);
    EXPECT_FALSE(first->isDuplicate());
    EXPECT_TRUE(second->isDuplicate());
    EXPECT_FALSE(otherSubtitle->isDuplicate());
    EXPECT_FALSE(undeduplicated->isDuplicate());
    settle();
    EXPECT_TRUE(second.isNull()); // gone after one turn of the loop
    EXPECT_FALSE(otherSubtitle.isNull());

    // A duplicate's end does not free the first dialog's claim; the first dialog's end does.
    QPointer<CraftedDialog> third = new CraftedDialog(confirmation());
    EXPECT_TRUE(third->isDuplicate());
    settle();
    delete first;
    QPointer<CraftedDialog> again = new CraftedDialog(confirmation());
    EXPECT_FALSE(again->isDuplicate());
    delete again;
    delete otherSubtitle;
    delete undeduplicated;
}

TEST_F(CraftedDialogTest, ButtonLayoutThresholds)
{
    EXPECT_TRUE(DialogLayout::defaultButtonsSideBySide(248));
    EXPECT_FALSE(DialogLayout::defaultButtonsSideBySide(247));
    EXPECT_TRUE(DialogLayout::customActionsInRow(470, 3));
    EXPECT_FALSE(DialogLayout::customActionsInRow(460, 3));
    EXPECT_FALSE(DialogLayout::customActionsInRow(1000, 0));

    // A card 266 wide (border 1 and padding 8 a side) leaves 248 for the buttons: side by side, cancel on the
    // left.
    CraftedDialog wide(confirmation());
    wide.resize(266, 300);
    wide.show();
    ASSERT_EQ(wide.width(), 266) << wide.minimumSizeHint().width();
    EXPECT_EQ(wide.cancelButton()->y(), wide.confirmButton()->y());
    EXPECT_LT(wide.cancelButton()->x(), wide.confirmButton()->x());
    EXPECT_EQ(wide.confirmButton()->width(), 120);
    CraftedDialog narrow(confirmation("narrow"));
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
    CraftedDialogOptions o = confirmation("actions");
    o.confirmEnabled = false;
    o.onCancel = [&] { ++cancelled; };
    o.onConfirm = [&] { ++confirmed; };
    QPointer<CraftedDialog> d = new CraftedDialog(o);
    CraftedDialog::open(d, &window);
    EXPECT_EQ(d->confirmButton()->text(), "OK");
    EXPECT_EQ(d->cancelButton()->text(), "Cancel");
    EXPECT_FALSE(d->confirmButton()->isEnabled());
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, 0);
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    settle();
    EXPECT_TRUE(d.isNull());
}

TEST_F(CraftedDialogTest, EmptyActionListAndCompactHeader)
{
    CraftedDialogOptions o;
    o.actions = QList<DialogAction> {};
    CraftedDialog d(o);
    EXPECT_TRUE(d.actionButtons().isEmpty());
    EXPECT_EQ(d.findChild<QWidget *>("actions")->height(), 0);
    EXPECT_EQ(d.findChild<QLabel *>("title"), nullptr);
    // The accent falls back to the scheme's primary.
    EXPECT_EQ(d.accent(), KitTheme::current().scheme.primary);
}

TEST_F(CraftedDialogTest, InputDialogHandsOverTheTrimmedText)
{
    QString submitted;
    QPointer<CraftedDialog> d = craftedInputDialog("send", "", [&](const QString &t) { submitted = t; });
    auto *edit = d->findChild<QPlainTextEdit *>("input");
    ASSERT_NE(edit, nullptr);
    edit->setPlainText("  rent is due \n");
    EXPECT_EQ(d->confirmButton()->text(), "Send");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(submitted, "rent is due");
    settle();
    EXPECT_TRUE(d.isNull());
}

TEST_F(CraftedDialogTest, Gallery)
{
    Gallery::capture("dialog", [] {
        auto *w = new QWidget;
        w->resize(560, 360);
        CraftedDialogOptions o;
        o.title = kitText("search");
        o.message = QString("toastWarningDetail");
        o.subtitle = kitText("toastInfoDetail");
        o.icon = KitIcon::warning;
        o.showCloseButton = true;
        o.deduplicate = false;
        CraftedDialog::open(new CraftedDialog(o), w);
        return w;
    });
}

} // namespace
