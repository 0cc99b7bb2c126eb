#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

class CraftedToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gallery::reset();
        KitTheme::instance().setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override
    {
        KitTheme::instance().setReducedMotion(false);
        window.reset();
        drainEvents();
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(CraftedToastTest, KindIconAndDefaultTextByPriority)
{
    struct Case {
        const char *name;
        ToastOptions options;
        ToastKind kind;
        char32_t icon;
        const char *detail;
    };
    const Case cases[] = {
        {"success", {}, ToastKind::success, KitIcon::checkCircle, "Your action was completed successfully."},
        {"error wins", {.isError = true, .isInProgress = true, .isInfo = true, .isWarning = true},
            ToastKind::error, KitIcon::error, "Please try again or contact support if the issue persists."},
        {"warning over info", {.isInfo = true, .isWarning = true}, ToastKind::warning, KitIcon::warning,
            "Please be cautious and review the details."},
        {"info", {.isInfo = true}, ToastKind::info, KitIcon::infoOutline,
            "Here's some information you should know."},
        {"in progress", {.isInProgress = true}, ToastKind::inProgress, KitIcon::timelapse,
            "Operation in progress, please wait..."},
        {"own texts", {.additionalMessage = QString("Two rows"), .icon = KitIcon::message},
            ToastKind::success, KitIcon::message, "Two rows"},
    };
    for (const auto &c : cases) {
        CraftedToast::show(window.get(), "Saved", c.options);
        ToastCard *t = CraftedToast::current();
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->kind(), c.kind) << c.name;
        EXPECT_EQ(t->iconCode(), c.icon) << c.name;
        EXPECT_EQ(t->detail(), c.detail) << c.name;
        EXPECT_EQ(t->accessibleName(), "Saved");
    }
}

TEST_F(CraftedToastTest, OneAtATimeAndInProgressStays)
{
    CraftedToast::show(window.get(), "first", {.isInProgress = true});
    QPointer<ToastCard> first = CraftedToast::current();
    EXPECT_FALSE(first->autoCloses());
    CraftedToast::show(window.get(), "second");
    QPointer<ToastCard> second = CraftedToast::current();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isDismissing());
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second->autoCloses());
}

TEST_F(CraftedToastTest, CardWidthFollowsTheWindow)
{
    EXPECT_EQ(ToastCard::cardWidth(300), 284);
    EXPECT_EQ(ToastCard::cardWidth(1000), 384);
    EXPECT_EQ(ToastCard::cardWidth(10), 0);
}

TEST_F(CraftedToastTest, DragOfFiftySpringsBackBeyondDismisses)
{
    for (double offset : {50.0, -50.0}) {
        CraftedToast::show(window.get(), "drag");
        ToastCard *t = CraftedToast::current();
        t->endDrag(offset);
        EXPECT_FALSE(t->isDismissing()) << offset;
        EXPECT_EQ(t->dragOffset(), 0) << offset;
    }
    for (double offset : {50.5, -50.5}) {
        CraftedToast::show(window.get(), "drag");
        ToastCard *t = CraftedToast::current();
        t->endDrag(offset);
        EXPECT_TRUE(t->isDismissing()) << offset;
        EXPECT_EQ(CraftedToast::current(), nullptr) << offset;
    }
}

TEST_F(CraftedToastTest, TapDismissesAndHoverPausesTheTimer)
{
    CraftedToast::show(window.get(), "hover");
    ToastCard *t = CraftedToast::current();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(t, &enter);
    EXPECT_TRUE(t->isPaused());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(t, &leave);
    EXPECT_FALSE(t->isPaused());
    QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(t->isDismissing());
    EXPECT_EQ(CraftedToast::current(), nullptr);
}

// A toast or flush bar whose window goes away takes its timers along: nothing fires later.
TEST_F(CraftedToastTest, TimersDieWithTheirWindow)
{
    CraftedToast::show(window.get(), "short-lived");
    CraftedFlush::show(window.get(), "short-lived", {.durationMs = 50});
    QPointer<ToastCard> toast = CraftedToast::current();
    QPointer<FlushBar> bar = CraftedFlush::current();
    window.reset();
    EXPECT_TRUE(toast.isNull());
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(CraftedToast::current(), nullptr);
    EXPECT_EQ(CraftedFlush::current(), nullptr);
    QTest::qWait(120);
    CraftedToast::dismissCurrent();
    CraftedFlush::dismiss();
    CraftedToast::show(nullptr, "dropped");
    EXPECT_EQ(CraftedToast::current(), nullptr);
}

TEST_F(CraftedToastTest, FlushBarKindsAndWidth)
{
    FlushBar *both = CraftedFlush::show(window.get(), "Moved", {.isError = true, .isInfo = true});
    EXPECT_EQ(both->iconCode(), KitIcon::error);
    EXPECT_EQ(both->detail(), "Please try again or contact support if the issue persists.");
    FlushBar *info = CraftedFlush::show(window.get(), "Moved", {.isInfo = true});
    EXPECT_EQ(CraftedFlush::current(), info);
    EXPECT_EQ(info->iconCode(), KitIcon::infoOutline);

    // A one-word message: the bar is as wide as the default secondary text + 60.
    const Theme &th = KitTheme::current();
    const QString detail = "Your action was completed successfully.";
    const double textWidth = QFontMetricsF(th.text.bodySmall.withSize(12).font())
                                 .boundingRect(QRectF(0, 0, 1000, 1e6), Qt::TextWordWrap, detail)
                                 .width();
    EXPECT_EQ(FlushBar::barWidth("Ok", detail, 1000), int(std::ceil(textWidth + 60)));
    // Never wider than the window less 16.
    EXPECT_EQ(FlushBar::barWidth(QString(200, 'w'), detail, 300), 284);
}

TEST_F(CraftedToastTest, WithoutAnOverlayTheMessageBecomesASnackBar)
{
    // A page not on screen cannot carry a toast; its messenger shows a snack bar instead, without
    // the kind's default secondary text.
    QWidget page;
    SnackBarMessenger *messenger = SnackBarMessenger::install(&page);
    auto *button = new QWidget(&page);
    CraftedToast::show(button, "Saved", {.isWarning = true});
    EXPECT_EQ(CraftedToast::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "Saved");
    EXPECT_EQ(messenger->current()->content().icon, KitIcon::warning);
    EXPECT_FALSE(messenger->current()->content().additionalMessage.has_value());
    // A second one replaces the first.
    QPointer<SnackBar> first = messenger->current();
    CraftedToast::show(button, "Deleted", {.additionalMessage = QString("Two rows"), .isError = true});
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(messenger->current()->content().additionalMessage, QString("Two rows"));
    EXPECT_EQ(messenger->current()->content().icon, KitIcon::error);
    // With no messenger the message is dropped.
    QWidget lonely;
    CraftedToast::show(&lonely, "Dropped");
    EXPECT_EQ(CraftedToast::current(), nullptr);
}

TEST_F(CraftedToastTest, OverlayFailuresNeverReachTheCaller)
{
    SnackBarMessenger *messenger = SnackBarMessenger::install(window.get());
    CraftedToast::show(window.get(), "first");
    QPointer<ToastCard> first = CraftedToast::current();
    KitMessageFaults::toastDismiss = [] { throw std::runtime_error("dismiss failed"); };
    KitMessageFaults::toastShow = [] { throw std::runtime_error("overlay failed"); };
    EXPECT_NO_THROW(CraftedToast::show(window.get(), "second"));
    EXPECT_EQ(CraftedToast::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "second");
    KitMessageFaults::toastDismiss = nullptr;
    KitMessageFaults::toastShow = nullptr;
    CraftedToast::show(window.get(), "third");
    EXPECT_EQ(CraftedToast::current()->message(), "third");
}

TEST_F(CraftedToastTest, FlushDismissIsRetriedOnceOnItsOwnBar)
{
    struct Case {
        int failures;
        bool goneAfterRetry;
    };
    for (const Case c : {Case {1, true}, Case {2, false}}) {
        int calls = 0;
        CraftedFlush::show(window.get(), "moved");
        drainEvents();
        QPointer<FlushBar> bar = CraftedFlush::current();
        ASSERT_TRUE(bar && bar->isVisible());
        KitMessageFaults::flushDismiss = [&calls, c] {
            if (++calls <= c.failures)
                throw std::runtime_error("busy");
        };
        CraftedFlush::dismiss();
        EXPECT_EQ(CraftedFlush::current(), nullptr);
        EXPECT_FALSE(bar.isNull());
        QTest::qWait(220);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(bar.isNull(), c.goneAfterRetry) << c.failures;
        KitMessageFaults::flushDismiss = nullptr;
        delete bar.data();
    }

    // A bar that goes before its retry takes the retry with it.
    int calls = 0;
    CraftedFlush::show(window.get(), "moved");
    drainEvents();
    KitMessageFaults::flushDismiss = [&calls] {
        ++calls;
        throw std::runtime_error("busy");
    };
    CraftedFlush::show(window.get(), "replaced"); // dismisses the first, which fails
    window.reset();
    QTest::qWait(250);
    EXPECT_EQ(calls, 1);
    KitMessageFaults::flushDismiss = nullptr;
}

TEST_F(CraftedToastTest, FlushThatCannotShowFallsBackToASnackBar)
{
    SnackBarMessenger *messenger = SnackBarMessenger::install(window.get());
    KitMessageFaults::flushShow = [] { throw std::runtime_error("route failed"); };
    QPointer<FlushBar> bar = CraftedFlush::show(window.get(), "Team member added");
    EXPECT_EQ(CraftedFlush::current(), bar.data()); // on screen only after this turn of the loop
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KitMessageFaults::flushShow = nullptr;
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(CraftedFlush::current(), nullptr);
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, "Team member added");
    EXPECT_FALSE(messenger->current()->content().additionalMessage.has_value());
}

TEST_F(CraftedToastTest, Gallery)
{
    KitTheme::instance().setReducedMotion(true);
    Gallery::capture("toast", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        w->show();
        CraftedToast::show(w, kitText("search"));
        return w;
    });
    Gallery::capture("toast-progress", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        w->show();
        CraftedToast::show(w, kitText("loadingContent"), {.isError = true, .isInProgress = true});
        return w;
    });
    Gallery::capture("snack-bar", [] {
        auto *w = new QWidget;
        w->resize(440, 120);
        SnackBarMessenger::install(w)->show(
            {kitText("search"), kitText("toastInfoDetail"), KitIcon::infoOutline});
        return w;
    });
    Gallery::capture("flush", [] {
        auto *w = new QWidget;
        w->resize(440, 110);
        CraftedFlush::show(w, kitText("search"), {.isInfo = true});
        return w;
    });
}

} // namespace
