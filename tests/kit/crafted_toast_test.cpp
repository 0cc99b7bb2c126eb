/*
 * Checks short-lived messages in three forms: toasts, flush bars, and the snack bars that stand in
 * when neither of the others can be shown. A call to show() picks icon and texts from its flags,
 * makes the message the current one and retires the one before it. The current message, the theme,
 * the language and the fault hooks are shared by the process, so tests put them back before they
 * end. QPointers watch the widgets' lifetimes, because a dismissed message goes later, through the
 * event loop. The base fixture runs with reduced motion; a second one turns motion on with short
 * durations.
 */
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "gallery.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The window is really shown because a toast needs a page on screen; on a hidden one the message
// would turn into a snack bar.
class CraftedToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gallery::reset();
        core::KitTheme::instance().setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override
    {
        core::KitTheme::instance().setReducedMotion(false);
        // The window is destroyed here rather than with the fixture, so that the drain after it
        // can still run what the destruction posted, before the next test begins.
        window.reset();
        drainEvents();
    }
    std::unique_ptr<QWidget> window;
};

// When several flags are set, one kind wins: error over the others, and warning over info; with no
// flag it is success. Icon and secondary text follow the kind unless the caller gives them.
TEST_F(CraftedToastTest, KindIconAndDefaultTextByPriority)
{
    struct Case {
        const char *name;
        core::ToastOptions options;
        core::ToastKind kind;
        char32_t icon;
        const char *detail;
    };
    // The second row sets all four flags and still expects the error's icon and text. The last row
    // replaces both defaults and keeps the kind at success.
    const Case cases[] = {
        {"success", {}, core::ToastKind::success, core::KitIcon::checkCircle,
            "Your action was completed successfully."},
        {"error wins", {.isError = true, .isInProgress = true, .isInfo = true, .isWarning = true},
            core::ToastKind::error, core::KitIcon::error,
            "Please try again or contact support if the issue persists."},
        {"warning over info", {.isInfo = true, .isWarning = true}, core::ToastKind::warning,
            core::KitIcon::warning, "Please be cautious and review the details."},
        {"info", {.isInfo = true}, core::ToastKind::info, core::KitIcon::infoOutline,
            "Here's some information you should know."},
        {"in progress", {.isInProgress = true}, core::ToastKind::inProgress, core::KitIcon::timelapse,
            "Operation in progress, please wait..."},
        {"own texts", {.additionalMessage = QString("Two rows"), .icon = core::KitIcon::message},
            core::ToastKind::success, core::KitIcon::message, "Two rows"},
    };
    for (const auto &c : cases) {
        // The toast of the previous row is still up here; show() replaces it, so current() is the
        // new one.
        core::CraftedToast::show(window.get(), "Saved", c.options);
        core::ToastCard *t = core::CraftedToast::current();
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->kind(), c.kind) << c.name;
        EXPECT_EQ(t->iconCode(), c.icon) << c.name;
        EXPECT_EQ(t->detail(), c.detail) << c.name;
        EXPECT_EQ(t->accessibleName(), "Saved");
    }
}

// A language chosen while a toast shows: its texts from the tables and a known refusal follow it,
// any other text stays as given; and back again.
TEST_F(CraftedToastTest, TheTablesTextsFollowALanguageChosenWhileShown)
{
    // This is the English wording of a text in the tables, which is how a toast can recognise it
    // without being given a key.
    const QString refusal = QStringLiteral("This property is unavailable or you no longer have access.");
    struct Case {
        QString message;
        // nullopt asks for the kind's default text, which follows the language; a given text does
        // not.
        std::optional<QString> detail;
        // Keys of the texts the toast reads in Amharic; none: kept as given.
        const char *messageKey;
        const char *detailKey;
        // What it reads once English is back.
        QString back;
    };
    const Case cases[] = {
        {core::kitText(QStringLiteral("tryAgain")), std::nullopt, "tryAgain", "toastInProgressDetail",
            core::kitText(QStringLiteral("tryAgain"))},
        // Its lead-in is no text of the user's.
        {QStringLiteral("Bad state: ") + refusal, std::nullopt, "propertyUnavailableNoAccess",
            "toastInProgressDetail", refusal},
        {QStringLiteral("Tower A"), QStringLiteral("Two rows"), nullptr, nullptr, QStringLiteral("Tower A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // In progress, so that it stays however long the first switch takes.
        core::CraftedToast::show(
            window.get(), c.message, {.additionalMessage = c.detail, .isInProgress = true});
        QPointer<core::ToastCard> toast = core::CraftedToast::current();
        ASSERT_NE(toast, nullptr);
        // Taken while English is in effect, to compare with after the switch back.
        const QString detail = toast->detail();
        runTask(LocaleSettings::setLocale(AppLocale::am));
        drainEvents();
        // kitText() reads the language in effect, so the expected texts have to be fetched now,
        // before English returns.
        const auto amharic = [](const char *key, const QString &given) {
            return key ? core::kitText(QString::fromLatin1(key)) : given;
        };
        const QString message = amharic(c.messageKey, c.message);
        const QString amharicDetail = amharic(c.detailKey, detail);
        // The texts are copied and English is put back before the first check. An ASSERT leaves
        // the test at once and would otherwise leave Amharic on for the tests after it.
        const QString shownMessage = toast ? toast->message() : QString();
        const QString shownDetail = toast ? toast->detail() : QString();
        const QString readAloud = toast ? toast->accessibleName() : QString();
        runTask(LocaleSettings::setLocale(AppLocale::en));
        drainEvents();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(shownMessage, message);
        EXPECT_EQ(shownDetail, amharicDetail);
        EXPECT_EQ(readAloud, message);
        // Without this, a key whose Amharic text equalled the English one would pass the checks
        // above with nothing translated.
        if (c.messageKey) {
            EXPECT_NE(message, c.message);
        }
        EXPECT_EQ(toast->message(), c.back);
        EXPECT_EQ(toast->detail(), detail);
        core::CraftedToast::dismissCurrent();
        drainEvents();
    }
    // Shown while Amharic is in effect, a refusal given in English reads in Amharic at once.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    core::CraftedToast::show(window.get(), refusal, {.isError = true});
    const QString amharicRefusal = core::kitText(QStringLiteral("propertyUnavailableNoAccess"));
    // current() may be null, so it is tested before use; an empty string then fails the comparison
    // below instead of crashing.
    const QString shown
        = core::CraftedToast::current() ? core::CraftedToast::current()->message() : QString();
    // One assembled from a folder's name reads with the name, and in English again after a switch.
    const QString folder = QStringLiteral("/home/abebe/Reports");
    // The folder is part of the sentence, so the whole text matches no table entry; the toast has
    // to find the sentence and keep the name.
    const QString unmade = QStringLiteral("Could not create the folder ") + folder;
    core::CraftedToast::show(window.get(), unmade, {.isError = true, .isInProgress = true});
    QPointer<core::ToastCard> assembled = core::CraftedToast::current();
    // The expected text is built from the table entry with the folder filled in as its named
    // argument.
    const QString amharicUnmade = SlangUtils::lookup(LocaleSettings::instance().current(),
        QStringLiteral("couldNotCreateFolder"), {}, {{QStringLiteral("folder"), folder}});
    const QString shownUnmade = assembled ? assembled->message() : QString();
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_EQ(shown, amharicRefusal);
    EXPECT_NE(shown, refusal);
    EXPECT_EQ(shownUnmade, amharicUnmade);
    // Together with the equality before it, this shows that the text was really translated and not
    // merely kept.
    EXPECT_NE(shownUnmade, unmade);
    ASSERT_NE(assembled, nullptr);
    EXPECT_EQ(assembled->message(), unmade);
    core::CraftedToast::dismissCurrent();
    drainEvents();
}

// A second show() retires the first toast even when that one is in progress and would not close by
// itself.
TEST_F(CraftedToastTest, OneAtATimeAndInProgressStays)
{
    core::CraftedToast::show(window.get(), "first", {.isInProgress = true});
    QPointer<core::ToastCard> first = core::CraftedToast::current();
    EXPECT_FALSE(first->autoCloses());
    core::CraftedToast::show(window.get(), "second");
    QPointer<core::ToastCard> second = core::CraftedToast::current();
    EXPECT_NE(first, second);
    // The replaced card is marked at once but still exists; it is destroyed later.
    EXPECT_TRUE(first->isDismissing());
    drainEvents();
    // deleteLater() just posts an event. Sending the deferred deletes by hand makes the deletion
    // happen here and not at some later turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second->autoCloses());
}

// Toasts, flush bars and snack bars are alerts to assistive technology.
TEST_F(CraftedToastTest, MessagesAreAnnouncedAsAlerts)
{
    // The three can be up at the same time on one window: a toast, a flush bar and a snack bar do
    // not replace one another.
    core::CraftedToast::show(window.get(), "Saved");
    QWidget *toast = core::CraftedToast::current();
    QWidget *bar = core::CraftedFlush::show(window.get(), "Moved");
    drainEvents();
    // The content is given as message, secondary text and icon code; here there is no secondary
    // text and the code is 0.
    QWidget *snack = core::SnackBarMessenger::install(window.get())->show({"Kept", std::nullopt, 0});
    for (QWidget *w : {toast, bar, snack}) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::AlertMessage)
            << w->accessibleName().toStdString();
    }
}

// The card leaves 16 of the window free and stops growing at 384: 300 - 16 = 284, while 1000 is
// held at 384. For 10 the difference would be -6, so the width is kept at 0.
TEST_F(CraftedToastTest, CardWidthFollowsTheWindow)
{
    EXPECT_EQ(core::ToastCard::cardWidth(300), 284);
    EXPECT_EQ(core::ToastCard::cardWidth(1000), 384);
    EXPECT_EQ(core::ToastCard::cardWidth(10), 0);
}

TEST_F(CraftedToastTest, DragOfFiftySpringsBackBeyondDismisses)
{
    // Exactly 50 still counts as a short drag, in both directions: the card goes back to offset 0
    // and lives on.
    for (double offset : {50.0, -50.0}) {
        core::CraftedToast::show(window.get(), "drag");
        core::ToastCard *t = core::CraftedToast::current();
        t->endDrag(offset);
        EXPECT_FALSE(t->isDismissing()) << offset;
        EXPECT_EQ(t->dragOffset(), 0) << offset;
    }
    for (double offset : {50.5, -50.5}) {
        core::CraftedToast::show(window.get(), "drag");
        core::ToastCard *t = core::CraftedToast::current();
        t->endDrag(offset);
        EXPECT_TRUE(t->isDismissing()) << offset;
        // The toast stops being the current one as soon as its dismissal starts, not when the card
        // is deleted.
        EXPECT_EQ(core::CraftedToast::current(), nullptr) << offset;
    }
}

TEST_F(CraftedToastTest, TapDismissesAndHoverPausesTheTimer)
{
    core::CraftedToast::show(window.get(), "hover");
    core::ToastCard *t = core::CraftedToast::current();
    // The event is made by hand and sent straight to the card, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(t, &enter);
    EXPECT_TRUE(t->isPaused());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(t, &leave);
    EXPECT_FALSE(t->isPaused());
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(10, 10));
    // The card can still be read after the click that dismissed it, because it is deleted through
    // the event loop and not inside the click.
    EXPECT_TRUE(t->isDismissing());
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
}

// A toast or flush bar whose window goes away takes its timers along: nothing fires later.
TEST_F(CraftedToastTest, TimersDieWithTheirWindow)
{
    core::CraftedToast::show(window.get(), "short-lived");
    // 50 ms is short enough for the bar's timer to run out during the wait of 120 ms below. A
    // timer that outlived its bar would fire there.
    core::CraftedFlush::show(window.get(), "short-lived", {.durationMs = 50});
    QPointer<core::ToastCard> toast = core::CraftedToast::current();
    QPointer<core::FlushBar> bar = core::CraftedFlush::current();
    window.reset();
    EXPECT_TRUE(toast.isNull());
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedFlush::current(), nullptr);
    QTest::qWait(120);
    // Dismissing with nothing on screen, and showing with a null context, must both return
    // quietly.
    core::CraftedToast::dismissCurrent();
    core::CraftedFlush::dismiss();
    core::CraftedToast::show(nullptr, "dropped");
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
}

TEST_F(CraftedToastTest, FlushBarKindsAndWidth)
{
    // Error wins over info here as it does for toasts.
    core::FlushBar *both = core::CraftedFlush::show(window.get(), "Moved", {.isError = true, .isInfo = true});
    EXPECT_EQ(both->iconCode(), core::KitIcon::error);
    EXPECT_EQ(both->detail(), "Please try again or contact support if the issue persists.");
    core::FlushBar *info = core::CraftedFlush::show(window.get(), "Moved", {.isInfo = true});
    EXPECT_EQ(core::CraftedFlush::current(), info);
    EXPECT_EQ(info->iconCode(), core::KitIcon::infoOutline);

    // A one-word message: the bar is as wide as the default secondary text + 70 (the icon, its gap
    // and the paddings, 16 of them after the text).
    const Theme &th = core::KitTheme::current();
    const QString detail = "Your action was completed successfully.";
    // The default secondary text is longer than "Ok", so it decides the width. It is measured with
    // the font that the bar is expected to use.
    const double textWidth = QFontMetricsF(th.text.bodySmall.withSize(12).font())
                                 .boundingRect(QRectF(0, 0, 1000, 1e6), Qt::TextWordWrap, detail)
                                 .width();
    // Rounded up, so that the text does not lose a fraction of a pixel and wrap: a text 200.3 wide
    // gives 270.3 and so a bar of 271.
    EXPECT_EQ(core::FlushBar::barWidth("Ok", detail, 1000), int(std::ceil(textWidth + 70)));
    // Never wider than the window less 16.
    EXPECT_EQ(core::FlushBar::barWidth(QString(200, 'w'), detail, 300), 284);
}

TEST_F(CraftedToastTest, WithoutAnOverlayTheMessageBecomesASnackBar)
{
    // A page not on screen cannot carry a toast; its messenger shows a snack bar instead, without
    // the kind's default secondary text.
    QWidget page;
    core::SnackBarMessenger *messenger = core::SnackBarMessenger::install(&page);
    // The context is a child of the page, not the page itself: the messenger has to be found from
    // a widget inside it.
    auto *button = new QWidget(&page);
    core::CraftedToast::show(button, "Saved", {.isWarning = true});
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "Saved");
    EXPECT_EQ(messenger->current()->content().icon, core::KitIcon::warning);
    EXPECT_FALSE(messenger->current()->content().additionalMessage.has_value());
    // A second one replaces the first.
    QPointer<core::SnackBar> first = messenger->current();
    core::CraftedToast::show(button, "Deleted", {.additionalMessage = QString("Two rows"), .isError = true});
    // Checked with no drain in between: the replaced snack bar is gone by the time show() returns.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(messenger->current()->content().additionalMessage, QString("Two rows"));
    EXPECT_EQ(messenger->current()->content().icon, core::KitIcon::error);
    // With no messenger the message is dropped.
    QWidget lonely;
    core::CraftedToast::show(&lonely, "Dropped");
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
}

// The root of the UI tree holds the messenger that every fallback reaches: pages inside it, and
// widgets not (yet) placed in any window.
TEST_F(CraftedToastTest, TheRootHostCatchesEveryFallback)
{
    // The page is handed to the host and the host is not shown, so a toast on this page cannot
    // appear and has to fall back.
    auto *page = new QWidget;
    auto root = std::make_unique<core::RootMessageHost>(page);
    EXPECT_EQ(root->content(), page);
    EXPECT_EQ(core::SnackBarMessenger::root(), root->messenger());
    // Has no parent to search through, so it can reach a messenger just through the shared root().
    QWidget detached;
    struct Case {
        const char *name;
        QWidget *context;
    };
    for (const Case c : {Case {"page of a hidden window", page}, Case {"detached widget", &detached}}) {
        core::CraftedToast::show(c.context, "Saved", {.isInfo = true});
        ASSERT_NE(root->messenger()->current(), nullptr) << c.name;
        EXPECT_EQ(root->messenger()->current()->content().message, "Saved") << c.name;
        EXPECT_EQ(root->messenger()->current()->parentWidget(), root.get()) << c.name;
    }
    // The hook stands in for a failure while the bar is being shown. That happens on a later turn
    // of the loop, so the events are drained before the hook is taken away.
    core::KitMessageFaults::flushShow = [] { throw std::runtime_error("route failed"); };
    core::CraftedFlush::show(page, "Moved");
    drainEvents();
    core::KitMessageFaults::flushShow = nullptr;
    ASSERT_NE(root->messenger()->current(), nullptr);
    // The fallback has replaced the "Saved" left by the loop, so the message read here really
    // comes from the flush bar.
    EXPECT_EQ(root->messenger()->current()->content().message, "Moved");

    // A plain window made the root host: the same messenger on a second install.
    root.reset();
    // The shared root() must not keep pointing at a messenger that was destroyed with its host.
    EXPECT_EQ(core::SnackBarMessenger::root(), nullptr);
    core::SnackBarMessenger *installed = core::installRootMessageHost(window.get());
    EXPECT_EQ(core::installRootMessageHost(window.get()), installed);
    core::CraftedToast::show(&detached, "Deleted");
    ASSERT_NE(installed->current(), nullptr);
    EXPECT_EQ(installed->current()->content().message, "Deleted");
}

// Two failures meet in one call: the old toast cannot be dismissed and the new one cannot be
// shown. The caller must see neither, and the message still has to appear as a snack bar.
TEST_F(CraftedToastTest, OverlayFailuresNeverReachTheCaller)
{
    core::SnackBarMessenger *messenger = core::SnackBarMessenger::install(window.get());
    core::CraftedToast::show(window.get(), "first");
    QPointer<core::ToastCard> first = core::CraftedToast::current();
    // Set after "first" is up; with the hooks in place earlier, that toast could not have been
    // shown.
    core::KitMessageFaults::toastDismiss = [] { throw std::runtime_error("dismiss failed"); };
    core::KitMessageFaults::toastShow = [] { throw std::runtime_error("overlay failed"); };
    EXPECT_NO_THROW(core::CraftedToast::show(window.get(), "second"));
    EXPECT_EQ(core::CraftedToast::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "second");
    // The hooks are static and would make later toasts throw too. With them gone, "third" shows
    // that the double failure left nothing stuck.
    core::KitMessageFaults::toastDismiss = nullptr;
    core::KitMessageFaults::toastShow = nullptr;
    core::CraftedToast::show(window.get(), "third");
    EXPECT_EQ(core::CraftedToast::current()->message(), "third");
}

TEST_F(CraftedToastTest, FlushDismissIsRetriedOnceOnItsOwnBar)
{
    // failures is how many dismiss attempts throw, counted from the first.
    struct Case {
        int failures;
        bool goneAfterRetry;
    };
    for (const Case c : {Case {1, true}, Case {2, false}}) {
        int calls = 0;
        core::CraftedFlush::show(window.get(), "moved");
        drainEvents();
        QPointer<core::FlushBar> bar = core::CraftedFlush::current();
        ASSERT_TRUE(bar && bar->isVisible());
        // With failures at 1, call 1 throws and call 2 goes through, so the retry removes the bar.
        // With 2 the retry throws as well and the bar stays. The hook refers to calls, so it has
        // to be cleared before that variable goes out of scope.
        core::KitMessageFaults::flushDismiss = [&calls, c] {
            if (++calls <= c.failures)
                throw std::runtime_error("busy");
        };
        core::CraftedFlush::dismiss();
        // The bar stops being current even though its dismissal failed. It still exists, and the
        // retry has to aim at this bar and not at whatever is current by then.
        EXPECT_EQ(core::CraftedFlush::current(), nullptr);
        EXPECT_FALSE(bar.isNull());
        // The retry comes once.
        EXPECT_TRUE(waitUntil([&] { return calls == 2; }, 3000ms));
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Still two after another round of events: a failed retry does not lead to a third
        // attempt.
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(bar.isNull(), c.goneAfterRetry) << c.failures;
        core::KitMessageFaults::flushDismiss = nullptr;
        // In the second case the bar is still there and would sit in the window during the next
        // part; in the first the pointer is null and delete does nothing.
        delete bar.data();
    }

    // A bar that goes before its retry takes the retry with it.
    int calls = 0;
    core::CraftedFlush::show(window.get(), "moved");
    drainEvents();
    core::KitMessageFaults::flushDismiss = [&calls] {
        ++calls;
        throw std::runtime_error("busy");
    };
    core::CraftedFlush::show(window.get(), "replaced"); // dismisses the first, which fails
    // Takes the first bar away while its retry is still pending.
    window.reset();
    QTest::qWait(250);
    // The one call is the failed dismissal itself. A retry that had survived its bar would have
    // raised the count during the wait.
    EXPECT_EQ(calls, 1);
    core::KitMessageFaults::flushDismiss = nullptr;
}

TEST_F(CraftedToastTest, FlushThatCannotShowFallsBackToASnackBar)
{
    core::SnackBarMessenger *messenger = core::SnackBarMessenger::install(window.get());
    core::KitMessageFaults::flushShow = [] { throw std::runtime_error("route failed"); };
    // show() returns a bar before it is known whether it can appear, so the failure cannot be
    // reported to the caller; it comes out as a snack bar instead. The QPointer notices when the
    // failed bar is deleted.
    QPointer<core::FlushBar> bar = core::CraftedFlush::show(window.get(), "Team member added");
    EXPECT_EQ(core::CraftedFlush::current(), bar.data()); // on screen only after this turn of the loop
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::KitMessageFaults::flushShow = nullptr;
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(core::CraftedFlush::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "Team member added");
    // Just the message is passed on: the bar's default secondary text does not reach the snack
    // bar.
    EXPECT_FALSE(messenger->current()->content().additionalMessage.has_value());
}

// With motion on and short lengths: what the timers and the entry and exit do over time.
class CraftedToastMotionTest : public CraftedToastTest {
protected:
    // The base SetUp turns reduced motion on, so it has to run before motion is switched on here.
    // The theme is copied and changed in three durations, so the rest of it stays as it was.
    void SetUp() override
    {
        CraftedToastTest::SetUp();
        core::KitTheme::instance().setReducedMotion(false);
        Theme quick = core::KitTheme::current();
        quick.durations.toastEntry = 200;
        quick.durations.toastLife = 400;
        quick.durations.flushEntry = 200;
        core::KitTheme::instance().setTheme(quick);
    }
    void TearDown() override
    {
        CraftedToastTest::TearDown();
        // The short durations sit in the shared theme, outside the window, so destroying the
        // window does not remove them; the reset follows the base teardown.
        Gallery::reset();
    }
};

TEST_F(CraftedToastMotionTest, OnlyAToastInProgressOutlivesItsLife)
{
    for (bool inProgress : {true, false}) {
        core::CraftedToast::show(window.get(), "Uploading", {.isInProgress = inProgress});
        QPointer<core::ToastCard> toast = core::CraftedToast::current();
        if (inProgress) {
            // Twice its life and its exit.
            QTest::qWait(800);
        } else {
            // Polled instead of a fixed wait, so a slow machine has up to five seconds and a quick
            // one does not wait longer than needed. The deferred deletes are sent inside the
            // condition, since the pointer turns null through them.
            EXPECT_TRUE(waitUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return toast.isNull();
                },
                5000ms));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(toast.isNull(), !inProgress) << inProgress;
        // Still existing is not enough: a toast in the middle of its exit would exist as well.
        if (toast) {
            EXPECT_FALSE(toast->isDismissing());
        }
        core::CraftedToast::dismissCurrent();
    }
}

// Every way a toast goes plays its exit once the entry is over: the card stays on screen while it
// slides out, and only then goes.
TEST_F(CraftedToastMotionTest, ExitPlaysAfterTheEntryHasFinished)
{
    // end is what makes the toast go; the checks after it are the same for the rows.
    struct Case {
        const char *name;
        std::function<void(core::ToastCard *)> end;
    };
    const Case cases[] = {
        {"life over",
            [](core::ToastCard *t) { ASSERT_TRUE(waitUntil([t] { return t->isDismissing(); }, 3000ms)); }},
        {"tap", [](core::ToastCard *t) { QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"swipe", [](core::ToastCard *t) { t->endDrag(80); }},
        {"replaced", [this](core::ToastCard *) { core::CraftedToast::show(window.get(), "next"); }},
    };
    for (const Case &c : cases) {
        core::CraftedToast::show(window.get(), "Saved");
        QPointer<core::ToastCard> toast = core::CraftedToast::current();
        QTest::qWait(250); // the entry is over
        c.end(toast);
        // Needed before the pointer is used, and a check in itself: a card deleted at once would
        // have skipped its exit. An ASSERT inside a row's function leaves just that function, so
        // the loop has to test again.
        ASSERT_FALSE(toast.isNull()) << c.name;
        EXPECT_TRUE(toast->isDismissing()) << c.name;
        EXPECT_TRUE(toast->isVisible()) << c.name;
        EXPECT_TRUE(waitUntil([&] { return toast.isNull(); }, 5000ms)) << c.name;
        // In the "replaced" row the toast "next" is now up. It is dismissed and given time to
        // leave before the next row starts.
        core::CraftedToast::dismissCurrent();
        QTest::qWait(250);
    }

    core::CraftedFlush::show(window.get(), "Moved");
    QPointer<core::FlushBar> bar = core::CraftedFlush::current();
    QTest::qWait(250);
    core::CraftedFlush::dismiss();
    ASSERT_FALSE(bar.isNull());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(waitUntil([&] { return bar.isNull(); }, 5000ms));
}

// A toast replaced before its entry has drawn a frame (two results reported in a row) still goes:
// it left an invisible card over the top of the window for good, taking the clicks there.
TEST_F(CraftedToastMotionTest, AToastReplacedAsItEntersGoesAfterItsExit)
{
    // With 0 the second toast comes before the event loop has run at all; with 30 the first is in
    // the middle of its entry of 200 ms.
    for (int shownFor : {0, 30}) {
        core::CraftedToast::show(window.get(), "Ledger exported");
        QPointer<core::ToastCard> first = core::CraftedToast::current();
        if (shownFor)
            QTest::qWait(shownFor);
        core::CraftedToast::show(window.get(), "File opened");
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first->isDismissing());
        // Its exit and the drop after it, with room for a busy machine.
        EXPECT_TRUE(waitUntil(
            [&] {
                // The card's deletion may be waiting as a posted event, so it is sent on each
                // poll; otherwise a finished exit could look like a stuck card.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return first.isNull();
            },
            std::chrono::milliseconds(3000)))
            << "shown for " << shownFor << " ms";
        // Clears away "File opened", so the second round starts without a toast from the first.
        core::CraftedToast::dismissCurrent();
        QTest::qWait(300);
    }
    // A flush bar dismissed as it comes on screen, likewise.
    core::CraftedFlush::show(window.get(), "Moved");
    QPointer<core::FlushBar> bar = core::CraftedFlush::current();
    // The bar comes on screen on a later turn of the loop, so one turn is run by hand. It is then
    // dismissed with its entry of 200 ms hardly begun.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(bar.isNull());
    core::CraftedFlush::dismiss();
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return bar.isNull();
        },
        std::chrono::milliseconds(3000)));
}

TEST_F(CraftedToastTest, Gallery)
{
    core::KitTheme::instance().setReducedMotion(true);
    Gallery::capture("toast", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        // A toast needs its page on screen, so the widget is shown first. The snack bar and the
        // flush bar below are added without that step.
        w->show();
        core::CraftedToast::show(w, core::kitText("search"));
        return w;
    });
    Gallery::capture("toast-progress", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        w->show();
        // Both flags are set: the error decides the kind, as in the table of the first toast test.
        core::CraftedToast::show(w, core::kitText("loadingContent"), {.isError = true, .isInProgress = true});
        return w;
    });
    Gallery::capture("snack-bar", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        core::SnackBarMessenger::install(w)->show(
            {core::kitText("search"), core::kitText("toastInfoDetail"), core::KitIcon::infoOutline});
        return w;
    });
    Gallery::capture("flush", [] {
        auto *w = new QWidget;
        w->resize(440, 110);
        core::CraftedFlush::show(w, core::kitText("search"), {.isInfo = true});
        return w;
    });
}

} // namespace
